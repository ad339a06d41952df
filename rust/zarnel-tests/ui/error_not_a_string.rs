use zarnel::Error;

#[derive(Error, Debug)]
#[error(1)]
pub struct NotAString;

// The derive's placeholder impls keep these uses free of further errors.
pub fn uses(e: NotAString) -> Box<dyn std::error::Error> {
    let _message = e.to_string();
    Box::new(e)
}
