use zarnel::Error;

#[derive(Error, Debug)]
pub enum Conversions {
    #[error("io")]
    Io(#[from] #[from] std::io::Error),
}

// The derive's placeholder impls keep these uses free of further errors.
pub fn uses(e: Conversions) -> Box<dyn std::error::Error> {
    let _message = e.to_string();
    Box::new(e)
}

// So do conversions through `?` that the `#[from]` field promised.
pub fn convert(e: std::io::Error) -> Result<(), Conversions> {
    Err(e)?
}
