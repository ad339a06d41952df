# [error (transparent , "x")] pub struct AfterTransparent (Inner) ;
