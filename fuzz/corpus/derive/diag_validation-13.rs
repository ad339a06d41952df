pub enum MissingDisplay {# [error ("a")] A , B {code : u8 ,} ,}
