use zarnel::Error;

#[derive(Error, Debug)]
#[error(transparent)]
#[error(transparent)]
pub struct Twice(std::io::Error);

// The derive's placeholder impls keep these uses free of further errors.
pub fn uses(e: Twice) -> Box<dyn std::error::Error> {
    let _message = e.to_string();
    Box::new(e)
}
