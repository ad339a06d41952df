# [error (transparent)] pub struct Generic < T > (T) ;
