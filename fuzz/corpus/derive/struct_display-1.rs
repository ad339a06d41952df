pub struct Plain ;
