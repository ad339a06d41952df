# [error (transparent)] # [error (transparent)] pub struct DuplicateTransparent (Inner) ;
