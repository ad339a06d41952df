# [from] pub struct FromOnStruct (Inner) ;
