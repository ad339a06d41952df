pub struct NamedRef < 'a > {source : & 'a Inner ,}
