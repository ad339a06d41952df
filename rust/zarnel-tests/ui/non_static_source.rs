use zarnel::Error;

#[derive(Error, Debug)]
#[error("inner")]
pub struct Inner;

#[derive(Error, Debug)]
#[error("borrowed source")]
pub struct Borrowed<'a> {
    #[source]
    inner: &'a Inner,
}

// The derive's placeholder impls keep these uses free of further errors.
pub fn uses(e: Borrowed<'static>) -> Box<dyn std::error::Error> {
    let _message = e.to_string();
    Box::new(e)
}
