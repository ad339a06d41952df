use zarnel::Error;

// The one `#[from]` type is the type parameter: its placeholder `From` impl
// is the one the derive writes when it succeeds, which overlaps nothing.
#[derive(Error, Debug)]
#[error("wrapped")]
pub struct Wrapped<E: std::error::Error + 'static> {
    #[from]
    inner: E,
    extra: u8,
}

// The derive's placeholder impls keep these uses free of further errors.
pub fn uses(e: Wrapped<std::io::Error>) -> Box<dyn std::error::Error> {
    let _message = e.to_string();
    Box::new(e)
}

// So does the conversion through `?` that the `#[from]` field promised.
pub fn convert(e: std::io::Error) -> Result<(), Wrapped<std::io::Error>> {
    Err(e)?
}
