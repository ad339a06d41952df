use zarnel::Error;

#[derive(Error, Debug)]
#[error("field message")]
pub struct FieldMessage {
    #[error("not here")]
    code: u8,
}

// The derive's placeholder impls keep these uses free of further errors.
pub fn uses(e: FieldMessage) -> Box<dyn std::error::Error> {
    let _message = e.to_string();
    Box::new(e)
}
