use zarnel::Error;

#[derive(Error, Debug)]
#[error("two backtraces")]
pub struct TwoBacktraces {
    #[backtrace]
    first: Option<String>,
    #[backtrace]
    second: Option<String>,
}

// The derive's placeholder impls keep these uses free of further errors.
pub fn uses(e: TwoBacktraces) -> Box<dyn std::error::Error> {
    let _message = e.to_string();
    Box::new(e)
}
