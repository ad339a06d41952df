pub struct FromAndTrace (# [from] Inner , std :: backtrace :: Backtrace) ;
