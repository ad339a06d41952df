use zarnel::Error;

#[derive(Debug)]
pub struct Cause;

// A variant's fields are bound by reference: rustc names `&Cause` as well.
#[derive(Error, Debug)]
pub enum Failed {
    #[error("failed")]
    Inner { source: Cause },
}
