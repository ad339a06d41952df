# [error ("{a:?} {a} {b}")] pub struct Multi < 'a , T : Clone = u8 , const N : usize = 3 > where T : Send , {a : Vec < T >, b : & 'a T , c : [u8 ; N] ,}
