# [error (transparent)] pub struct TransparentTwoFields (Inner , Inner) ;
