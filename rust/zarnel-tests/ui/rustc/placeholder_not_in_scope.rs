use zarnel::Error;

// `{code}` names no field, so it is an implicit format argument: a value
// named `code` in scope, and there is none.
#[derive(Error, Debug)]
#[error("failed with {code}")]
pub struct Failed {
    status: u32,
}
