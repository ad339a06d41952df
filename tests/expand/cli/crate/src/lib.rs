// A crate whose modules sit in files the way the compiler finds them.
use zarnel::Error;

mod plain;
pub mod net;
mod store;
#[path = "other/renamed.rs"]
mod renamed;
mod outer {
    pub mod inner;
}
#[cfg(test)]
mod tests;

#[derive(Error, Debug)]
#[error("root")]
pub struct RootError;
