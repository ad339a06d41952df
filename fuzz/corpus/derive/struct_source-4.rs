pub struct Precedence {source : String , # [source] cause : io :: Error ,}
