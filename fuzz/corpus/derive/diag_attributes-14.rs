# [error ("{}" , . 0u8)] pub struct SuffixedPosition (u8) ;
