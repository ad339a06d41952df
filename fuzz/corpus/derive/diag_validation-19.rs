pub struct TransparentOnField (# [error (transparent)] Inner) ;
