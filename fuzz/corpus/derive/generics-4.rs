# [error ("bad input {input}")] pub struct Input < 'a > {input : & 'a str ,}
