pub struct RawName {r#source : io :: Error ,}
