# [error ()] pub struct EmptyError ;
