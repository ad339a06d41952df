# [error ("io")] pub struct ByFrom (# [from] io :: Error) ;
