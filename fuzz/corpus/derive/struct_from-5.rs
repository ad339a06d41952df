pub struct Wrap < E > (# [from] E) where E : Send ;
