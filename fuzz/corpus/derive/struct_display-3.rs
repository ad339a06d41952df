# [error ("read {path}: {code:#x} {path:?}")] pub struct Read {path : String , code : u32 ,}
