pub struct TwoFromFields (# [from] Inner , # [from] Inner) ;
