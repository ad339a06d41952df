pub struct ByAttr {path : String , # [source] cause : io :: Error ,}
