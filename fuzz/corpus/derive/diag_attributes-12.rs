# [error (r#transparent)] pub struct RawTransparent (Inner) ;
