pub struct FromIsBacktrace (# [from] # [backtrace] Inner , Backtrace) ;
