# [error ("a")] # [error ("b" , c)] pub struct TwoFormats ;
