use zarnel::Error;

#[derive(Error, Debug)]
#[error("{}", .0u8)]
pub struct Suffixed(u8);

// The derive's placeholder impls keep these uses free of further errors.
pub fn uses(e: Suffixed) -> Box<dyn std::error::Error> {
    let _message = e.to_string();
    Box::new(e)
}
