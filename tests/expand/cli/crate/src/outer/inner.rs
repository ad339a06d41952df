#[derive(zarnel::Error, Debug)]
#[error("inner")]
pub struct Inner;
