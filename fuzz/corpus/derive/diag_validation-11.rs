# [error (transparent)] pub struct TransparentSource (# [source] Inner) ;
