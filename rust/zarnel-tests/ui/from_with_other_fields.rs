use zarnel::Error;

#[derive(Error, Debug)]
pub enum Extra {
    #[error("read {path}")]
    Read {
        #[from]
        source: std::io::Error,
        path: String,
    },
}

// The derive's placeholder impls keep these uses free of further errors.
pub fn uses(e: Extra) -> Box<dyn std::error::Error> {
    let _message = e.to_string();
    Box::new(e)
}

// So do conversions through `?` that the `#[from]` field promised.
pub fn convert(e: std::io::Error) -> Result<(), Extra> {
    Err(e)?
}
