#[derive(zarnel::Error, Debug)]
#[error("deep")]
pub struct Deep;
