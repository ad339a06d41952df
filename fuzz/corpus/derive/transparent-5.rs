# [error (transparent)] pub enum Forward {Io (io :: Error) , Fmt {inner : std :: fmt :: Error} ,}
