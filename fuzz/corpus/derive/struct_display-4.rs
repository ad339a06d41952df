# [error ("{0}: {1:?} {2}" , "extra")] pub struct Pair (String , u8) ;
