pub struct Tuple (# [source] io :: Error , Backtrace) ;
