use zarnel::Error;

#[derive(Error, Debug)]
pub enum Ambiguous {
    #[error("read")]
    Read(#[from] std::io::Error),
    #[error("write")]
    Write(#[from] std::io::Error),
}

// The derive's placeholder impls keep these uses free of further errors.
pub fn uses(e: Ambiguous) -> Box<dyn std::error::Error> {
    let _message = e.to_string();
    Box::new(e)
}

// So do conversions through `?` that the `#[from]` field promised.
pub fn convert(e: std::io::Error) -> Result<(), Ambiguous> {
    Err(e)?
}
