use zarnel::Error;

#[derive(Error, Debug)]
pub enum SomeMessages {
    #[error("first")]
    First,
    Second(u8),
}

// The derive's placeholder impls keep these uses free of further errors.
pub fn uses(e: SomeMessages) -> Box<dyn std::error::Error> {
    let _message = e.to_string();
    Box::new(e)
}
