# [error ("{code} {}" , 7 ,)] pub struct Trailing {code : u8 ,}
