# [error (transparent)] # [error ("display")] pub struct TransparentAndDisplay (Inner) ;
