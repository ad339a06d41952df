#[derive(Error, Debug)]
pub struct Bad;
