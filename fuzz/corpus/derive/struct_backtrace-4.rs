pub struct OptionalSource {source : Option < io :: Error >, backtrace : Backtrace ,}
