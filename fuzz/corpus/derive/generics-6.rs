# [error ("{0}")] pub struct Assoc < T : Iterator > (T :: Item) ;
