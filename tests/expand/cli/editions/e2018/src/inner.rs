// A module file is read as its crate root is.
ignore!(quote#x);

#[derive(Error, Debug)]
#[error("inner")]
pub struct Inner;
