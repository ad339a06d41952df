use zarnel::Error;

#[derive(Error, Debug)]
#[error("{}", .4294967296)]
pub struct Huge(u8);

// The derive's placeholder impls keep these uses free of further errors.
pub fn uses(e: Huge) -> Box<dyn std::error::Error> {
    let _message = e.to_string();
    Box::new(e)
}
