#[derive(zarnel::Error, Debug)]
#[error("named")]
pub struct Named;
