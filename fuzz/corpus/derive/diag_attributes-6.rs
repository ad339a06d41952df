# [error ("a")] # [error (1)] pub struct SecondMalformed ;
