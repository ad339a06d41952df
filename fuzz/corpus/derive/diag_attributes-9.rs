# [error] pub struct BareError ;
