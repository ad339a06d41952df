use zarnel::Error;

#[derive(Error, Debug)]
#[error(transparent, "message")]
pub struct Both(std::io::Error);

// The derive's placeholder impls keep these uses free of further errors.
pub fn uses(e: Both) -> Box<dyn std::error::Error> {
    let _message = e.to_string();
    Box::new(e)
}
