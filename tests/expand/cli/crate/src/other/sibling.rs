#[derive(zarnel::Error, Debug)]
#[error("sibling {0}")]
pub struct Sibling(u8);
