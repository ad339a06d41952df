pub struct Tuple (String , # [source] io :: Error) ;
