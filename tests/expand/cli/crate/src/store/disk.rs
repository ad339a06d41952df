#[derive(zarnel::Error, Debug)]
#[error("disk full")]
pub struct Full;
