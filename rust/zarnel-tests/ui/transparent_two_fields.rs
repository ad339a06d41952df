use zarnel::Error;

#[derive(Error, Debug)]
#[error(transparent)]
pub struct TwoFields(std::io::Error, u8);

// The derive's placeholder impls keep these uses free of further errors.
pub fn uses(e: TwoFields) -> Box<dyn std::error::Error> {
    let _message = e.to_string();
    Box::new(e)
}
