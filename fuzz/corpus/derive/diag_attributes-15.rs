# [error ("{}" , . 4294967296)] pub struct HugePosition (u8) ;
