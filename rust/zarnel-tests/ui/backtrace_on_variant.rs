use zarnel::Error;

#[derive(Error, Debug)]
pub enum Misplaced {
    #[backtrace]
    #[error("io")]
    Io(std::io::Error),
}

// The derive's placeholder impls keep these uses free of further errors.
pub fn uses(e: Misplaced) -> Box<dyn std::error::Error> {
    let _message = e.to_string();
    Box::new(e)
}
