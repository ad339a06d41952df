use zarnel::Error;

// The path is written bare, as a path is in Rust: not as a string.
#[derive(Error, Debug)]
#[error(crate = "zarnel")]
#[error("quoted")]
pub struct Quoted;

// The derive's placeholder impls keep these uses free of further errors.
pub fn uses(e: Quoted) -> Box<dyn std::error::Error> {
    let _message = e.to_string();
    Box::new(e)
}
