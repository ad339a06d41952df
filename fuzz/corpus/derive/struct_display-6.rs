# [error ("first {}, nested {}" , . 0 , . 1.0)] pub struct Nested (String , (u8 , u8)) ;
