# [error (transparent)] pub struct TransparentUnit ;
