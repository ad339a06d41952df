use zarnel::Error;

#[derive(Error, Debug)]
#[error("source with arguments")]
pub struct Arguments {
    #[source(x)]
    cause: std::io::Error,
}

// The derive's placeholder impls keep these uses free of further errors.
pub fn uses(e: Arguments) -> Box<dyn std::error::Error> {
    let _message = e.to_string();
    Box::new(e)
}
