pub struct TraceOnly {backtrace : Backtrace ,}
