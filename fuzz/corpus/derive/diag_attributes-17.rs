# [error ("ignored")] pub struct ForeignFrom (# [from (other)] # [from = "x"] # [from] Inner) ;
