pub struct Unnamed (io :: Error) ;
