pub struct DuplicateFrom (# [from] # [from] Inner ,) ;
