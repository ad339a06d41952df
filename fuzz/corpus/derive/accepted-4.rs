pub struct BothAttributes (# [source] # [from] Inner) ;
