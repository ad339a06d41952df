pub struct DuplicateBacktrace {# [backtrace] # [backtrace] trace : Backtrace ,}
