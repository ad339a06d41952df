# [error ("failed")] pub struct Failed ;
