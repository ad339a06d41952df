pub struct DisplayOnField (# [error ("field")] Inner) ;
