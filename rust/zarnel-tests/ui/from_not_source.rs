use zarnel::Error;

#[derive(Error, Debug)]
#[error("from and source on different fields")]
pub struct Split {
    #[source]
    cause: std::io::Error,
    #[from]
    other: std::fmt::Error,
}

// The derive's placeholder impls keep these uses free of further errors.
pub fn uses(e: Split) -> Box<dyn std::error::Error> {
    let _message = e.to_string();
    Box::new(e)
}

// So do conversions through `?` that the `#[from]` field promised.
pub fn convert(e: std::fmt::Error) -> Result<(), Split> {
    Err(e)?
}
