use zarnel::Error;

#[derive(Error, Debug)]
#[error("first")]
#[error("second")]
pub struct TwoMessages;

// The derive's placeholder impls keep these uses free of further errors.
pub fn uses(e: TwoMessages) -> Box<dyn std::error::Error> {
    let _message = e.to_string();
    Box::new(e)
}
