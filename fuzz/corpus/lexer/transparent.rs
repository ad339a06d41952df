// #[error(transparent)]: source and Display forward to the only field.
use std::io;
use std::num::ParseIntError;

#[derive(Error, Debug)]
#[error(transparent)]
pub struct Boxed(Box<dyn std::error::Error + Send + Sync>);

// A generic field is bounded by Error (no 'static) and by Display.
#[derive(Error, Debug)]
#[error(transparent)]
pub struct Generic<T>(T);

#[derive(Error, Debug)]
#[error(transparent)]
pub struct Named {
    #[from]
    inner: io::Error,
}

// A transparent variant beside one with a source.
#[derive(Error, Debug)]
pub enum Any<T> {
    #[error("parse failed")]
    Parse(#[source] ParseIntError),
    #[error(transparent)]
    Other(T),
}

// Every variant inherits the enum's transparent attribute.
#[derive(Error, Debug)]
#[error(transparent)]
pub enum Forward {
    Io(io::Error),
    Fmt { inner: std::fmt::Error },
}
