use zarnel::Error;

// The runtime's path is one for the whole derive: the enum's.
#[derive(Error, Debug)]
pub enum Kinds {
    #[error("a")]
    A,
    #[error(crate = zarnel)]
    #[error("b")]
    B,
}

// The derive's placeholder impls keep these uses free of further errors.
pub fn uses(e: Kinds) -> Box<dyn std::error::Error> {
    let _message = e.to_string();
    Box::new(e)
}
