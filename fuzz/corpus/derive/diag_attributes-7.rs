pub struct SourceWithArgs (# [source (x)] Inner) ;
