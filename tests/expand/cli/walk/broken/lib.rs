mod absent;
mod twice;
#[path = "/dev/zero"]
mod device;
#[path = "."]
mod directory;
#[path = "../../latin1.rs"]
mod latin;

// The file's own items are expanded all the same.
#[derive(zarnel::Error, Debug)]
#[error("kept")]
pub struct Kept;
