# [error ("{}: {} of {}" , . name , . count + 1 , self . limit)] pub struct Counted {name : String , count : u32 , limit : u32 ,}
