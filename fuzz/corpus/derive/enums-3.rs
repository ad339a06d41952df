# [error ("enum {0}")] pub enum Inherit {A (String) , B (u8 , u8) , # [error ("own {0:?}")] C (u8) ,}
