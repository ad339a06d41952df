//! The error types of a small configuration loader, to show what
//! `#[derive(Error)]` generates for each. See the expansion with
//!
//!     build/release/zarnel-expand examples/errors.rs

use std::io;
use std::num::ParseIntError;
use std::path::PathBuf;

use zarnel::Error;

/// A file could not be read: the path in the message, the I/O error as the
/// source.
#[derive(Error, Debug)]
#[error("cannot read {}", .path.display())]
pub struct ReadError {
    path: PathBuf,
    source: io::Error,
}

/// Everything that can go wrong while loading: each variant has its own
/// message; a read error converts with `?` and shows through unchanged.
#[derive(Error, Debug)]
pub enum ConfigError {
    #[error("line {line}: expected `key = value`")]
    Syntax { line: usize },
    #[error("line {line}: not a number")]
    Number {
        line: usize,
        #[source]
        cause: ParseIntError,
    },
    #[error("unknown key {0:?}")]
    UnknownKey(String),
    #[error(transparent)]
    Read(#[from] ReadError),
}

/// A value that failed a check, for any type of value: the impls get the
/// bounds that the message needs.
#[derive(Error, Debug)]
#[error("{key} = {value}: {reason}")]
pub struct Invalid<T> {
    key: String,
    value: T,
    reason: &'static str,
}

mod remote {
    /// Fetching a configuration from a server failed.
    #[derive(super::Error, Debug)]
    #[error("cannot reach {host}:{port}")]
    pub struct FetchError {
        host: String,
        port: u16,
        #[source]
        cause: std::io::Error,
    }
}

// Remove the comment markers to see a diagnostic: a #[from] field leaves
// room for nothing but a backtrace.
//
// #[derive(Error, Debug)]
// #[error("wrapped")]
// pub struct Wrapped {
//     #[from]
//     inner: io::Error,
//     context: String,
// }
