use zarnel::Error;

#[derive(Debug)]
pub struct Cause;

// A source is returned as `&dyn Error`, which `Cause` is not.
#[derive(Error, Debug)]
#[error("failed")]
pub struct Failed {
    #[source]
    cause: Cause,
}
