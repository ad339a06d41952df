pub struct TwoBacktraceFields {# [backtrace] a : Backtrace , # [backtrace] b : Backtrace ,}
