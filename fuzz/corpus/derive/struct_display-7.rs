# [error ("{{literal}} {r#type} {limit}" , limit = 10)] pub struct Escaped {r#type : String , limit : u8 ,}
