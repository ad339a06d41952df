use zarnel::Error;

#[derive(Error, Debug)]
#[error("two sources")]
pub struct TwoSources {
    #[source]
    first: std::io::Error,
    #[source]
    second: std::io::Error,
}

// The derive's placeholder impls keep these uses free of further errors.
pub fn uses(e: TwoSources) -> Box<dyn std::error::Error> {
    let _message = e.to_string();
    Box::new(e)
}
