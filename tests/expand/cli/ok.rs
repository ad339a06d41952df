use std::io;

#[derive(Error, Debug)]
#[error("not found: {0}")]
pub struct NotFound(String);

mod store {
    #[derive(Debug, Error)]
    #[error("store failed")]
    pub struct StoreError {
        source: super::io::Error,
    }
}
