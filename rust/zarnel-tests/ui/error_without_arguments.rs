use zarnel::Error;

#[derive(Error, Debug)]
#[error]
pub struct NoArguments;

// The derive's placeholder impls keep these uses free of further errors.
pub fn uses(e: NoArguments) -> Box<dyn std::error::Error> {
    let _message = e.to_string();
    Box::new(e)
}
