pub struct Parse (# [from] ParseIntError , # [backtrace] Option < Backtrace >) ;
