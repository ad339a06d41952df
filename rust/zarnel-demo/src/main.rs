//! Error types that use every attribute of `#[derive(zarnel::Error)]`, and
//! what they print: each error's message and its `source()` chain.

#![cfg_attr(demo_backtrace, feature(error_generic_member_access))]

use std::path::PathBuf;
use zarnel::Error;

/// `{field}` placeholders, a `Path` shown through `.display()`, `#[source]`.
#[derive(Error, Debug)]
#[error("cannot read {path}")]
pub struct ReadError {
    path: PathBuf,
    #[source]
    cause: std::io::Error,
}

/// Format specs and extra arguments with the `.field` shorthand.
#[derive(Error, Debug)]
#[error("line {}, column {col}: {msg:?} ({len:>3} bytes)", .line + 1, col = .column + 1, len = .msg.len())]
pub struct SyntaxError {
    line: usize,
    column: usize,
    msg: String,
}

/// Tuple fields by position, with a spec.
#[derive(Error, Debug)]
#[error("invalid value {0:#06x} for {1}")]
pub struct ValueError(u32, &'static str);

/// A newtype that forwards message and source to its field, with `From`.
#[derive(Error, Debug)]
#[error(transparent)]
pub struct Opaque(#[from] std::num::ParseIntError);

/// An enum: a message per variant, a field named `source`, `#[from]` on a
/// plain and on an `Option` field, a transparent variant, and a generic
/// source whose bound the derive infers.
#[derive(Error, Debug)]
pub enum ConfigError<E> {
    #[error("configuration unreadable")]
    Read(#[from] ReadError),
    #[error("syntax error in {file}")]
    Syntax { file: String, source: SyntaxError },
    #[error(transparent)]
    Value(#[from] ValueError),
    #[error("bad number")]
    Number {
        #[from]
        source: Opaque,
    },
    #[error("formatting failed")]
    Format(#[from] Option<std::fmt::Error>),
    #[error("plugin {0:?} failed")]
    Plugin(&'static str, #[source] E),
}

/// An enum-level message for the variants without one.
#[derive(Error, Debug)]
#[error("service is {self:?}")]
pub enum Unavailable {
    Starting,
    #[error("down for {0} s")]
    Down(u32),
}

#[cfg(demo_backtrace)]
mod traced {
    use std::backtrace::Backtrace;
    use zarnel::Error;

    /// A backtrace field, captured by `From`, provided on request.
    #[derive(Error, Debug)]
    #[error("disk fault")]
    pub struct DiskError {
        #[from]
        pub source: std::io::Error,
        pub backtrace: Backtrace,
    }

    /// `#[backtrace]` on the source forwards requests to it.
    #[derive(Error, Debug)]
    #[error("store failed")]
    pub struct StoreError {
        #[backtrace]
        pub source: DiskError,
    }
}

fn parse_number(text: &str) -> Result<i64, Opaque> {
    Ok(text.parse::<i64>()?)
}

fn load(which: u32) -> Result<(), ConfigError<Unavailable>> {
    match which {
        0 => Err(ReadError {
            path: "/etc/demo.toml".into(),
            cause: std::io::Error::new(std::io::ErrorKind::NotFound, "no such file"),
        })?,
        1 => Err(ConfigError::Syntax {
            file: "demo.toml".into(),
            source: SyntaxError { line: 2, column: 7, msg: "unclosed [".into() },
        }),
        2 => Err(ValueError(0x2a, "port"))?,
        3 => {
            parse_number("forty-two")?;
            Ok(())
        }
        4 => Err(std::fmt::Error)?,
        5 => Err(ConfigError::Plugin("auth", Unavailable::Down(30))),
        _ => Err(ConfigError::Plugin("cache", Unavailable::Starting)),
    }
}

fn report(error: &dyn std::error::Error) {
    println!("error: {error}");
    let mut next = error.source();
    while let Some(cause) = next {
        println!("  caused by: {cause}");
        next = cause.source();
    }
}

fn main() {
    for which in 0..7 {
        if let Err(e) = load(which) {
            report(&e);
        }
    }
    #[cfg(demo_backtrace)]
    {
        let disk = traced::DiskError::from(std::io::Error::new(std::io::ErrorKind::Other, "sector 7 unreadable"));
        let store = traced::StoreError { source: disk };
        report(&store);
        let found = std::error::request_ref::<std::backtrace::Backtrace>(&store);
        println!("  backtrace provided: {}", found.is_some());
    }
}
