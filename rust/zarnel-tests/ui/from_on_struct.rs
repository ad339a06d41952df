use zarnel::Error;

#[derive(Error, Debug)]
#[from]
#[error("from on the struct")]
pub struct Misplaced {
    source: std::io::Error,
}

// The derive's placeholder impls keep these uses free of further errors.
pub fn uses(e: Misplaced) -> Box<dyn std::error::Error> {
    let _message = e.to_string();
    Box::new(e)
}
