use zarnel::Error;

#[derive(Error, Debug)]
#[error("transparent field")]
pub struct TransparentField {
    #[error(transparent)]
    source: std::io::Error,
}

// The derive's placeholder impls keep these uses free of further errors.
pub fn uses(e: TransparentField) -> Box<dyn std::error::Error> {
    let _message = e.to_string();
    Box::new(e)
}
