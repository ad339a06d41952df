pub struct ByName {source : io :: Error ,}
