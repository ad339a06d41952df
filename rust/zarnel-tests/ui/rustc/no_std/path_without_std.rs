use std::path::PathBuf;
use zarnel::Error;

// zarnel is built without its `std` feature: a `PathBuf` has no `Display`,
// and only the feature shows it through `.display()`.
#[derive(Error, Debug)]
#[error("cannot read {path}")]
pub struct ReadError {
    path: PathBuf,
}
