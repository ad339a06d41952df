pub struct OptionalTrace {# [backtrace] trace : Option < Backtrace >,}
