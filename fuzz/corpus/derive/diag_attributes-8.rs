pub struct BacktraceWithValue (# [backtrace = 1] Backtrace) ;
