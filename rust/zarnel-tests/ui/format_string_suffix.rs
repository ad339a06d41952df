use zarnel::Error;

// A suffix on the message is refused at the literal, as `format!` refuses
// `format!("..."suffix)`.
#[derive(Error, Debug)]
#[error("bad {code}"suffix)]
pub struct Suffixed {
    code: u32,
}

// The derive's placeholder impls keep these uses free of further errors.
pub fn uses(e: Suffixed) -> Box<dyn std::error::Error> {
    let _message = e.to_string();
    Box::new(e)
}
