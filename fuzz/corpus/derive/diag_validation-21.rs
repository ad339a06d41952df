pub struct FromWithOthers (# [from] Inner , String) ;
