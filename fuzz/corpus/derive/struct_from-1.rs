# [error ("io failed")] pub struct Io {# [from] source : io :: Error , backtrace : Backtrace ,}
