pub enum NoDisplay {A , B (# [source] io :: Error) ,}
