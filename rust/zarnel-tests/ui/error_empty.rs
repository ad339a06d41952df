use zarnel::Error;

#[derive(Error, Debug)]
#[error()]
pub struct Empty;

// The derive's placeholder impls keep these uses free of further errors.
pub fn uses(e: Empty) -> Box<dyn std::error::Error> {
    let _message = e.to_string();
    Box::new(e)
}
