pub struct Both {# [source] cause : io :: Error , backtrace : std :: backtrace :: Backtrace ,}
