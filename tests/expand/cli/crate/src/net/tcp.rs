#[derive(zarnel::Error, Debug)]
#[error("connection refused")]
pub struct Refused;
