use zarnel::Error;

// One broken rule (the variant without a message) and `#[from]` fields of
// every kind: each type free of the type parameter gets a placeholder
// `From` impl, once however often it is named.
#[derive(Error, Debug)]
pub enum Loader<T: std::fmt::Debug> {
    #[error("io")]
    Io(#[from] std::io::Error),
    #[error("io, spelled again")]
    Reopen(#[from] std::io::Error),
    #[error("optional")]
    Parse(#[from] Option<std::num::ParseIntError>),
    #[error("utf-8")]
    Utf8 {
        #[from]
        source: std::str::Utf8Error,
    },
    Missing(T),
    // A type that names the parameter gets none beside other `#[from]`
    // types: `From<T>` would overlap `From<std::io::Error>` where T is
    // `std::io::Error`, and the text alone cannot tell which cannot.
    #[error("generic")]
    Generic(#[from] Vec<T>),
}

// The derive's placeholder impls keep these uses free of further errors.
pub fn uses(e: Loader<u8>) -> Box<dyn std::error::Error> {
    let _message = e.to_string();
    Box::new(e)
}

pub fn read() -> Result<(), Loader<u8>> {
    Err(std::io::Error::from(std::io::ErrorKind::Other))?;
    "x".parse::<i32>()?;
    std::str::from_utf8(&[0xFF])?;
    Ok(())
}
