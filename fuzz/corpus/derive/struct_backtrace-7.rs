pub struct NotATrace {trace : Option < Backtrace >,}
