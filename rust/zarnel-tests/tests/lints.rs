//! Generated code stays silent under strict lint settings: every rustc
//! warning denied, plus the allow-by-default lints that crates commonly turn
//! on, over types that exercise every kind of generated impl.

#![deny(warnings)]
// Some of these lints are newer than the oldest supported compiler.
#![allow(unknown_lints)]
#![deny(
    missing_docs,
    missing_debug_implementations,
    rust_2018_idioms,
    trivial_casts,
    trivial_numeric_casts,
    unreachable_pub,
    unused_extern_crates,
    unused_import_braces,
    unused_lifetimes,
    unused_qualifications,
    unused_results,
    elided_lifetimes_in_paths,
    let_underscore_drop,
    unit_bindings,
    unused_macro_rules
)]

use std::path::PathBuf;
use zarnel::Error;

/// A struct with a message that uses fields, a path, and a source.
#[derive(Error, Debug)]
#[error("read {path} ({len} bytes): {source}", len = .buf.len())]
pub struct Read {
    path: PathBuf,
    buf: Vec<u8>,
    source: std::io::Error,
}

/// A transparent newtype with `From`.
#[derive(Error, Debug)]
#[error(transparent)]
pub struct Opaque(#[from] std::fmt::Error);

/// An enum with every kind of variant.
#[derive(Error, Debug)]
pub enum Kinds<'a, T: std::fmt::Debug> {
    /// Unit.
    #[error("unit")]
    Unit,
    /// From, tuple.
    #[error("tuple {0}")]
    Tuple(#[from] Read),
    /// Named, optional source.
    #[error("named {name}")]
    Named {
        /// The name.
        name: &'a str,
        /// The optional cause.
        #[source]
        cause: Option<Opaque>,
    },
    /// Generic field shown by Debug.
    #[error("generic {0:?}")]
    Generic(T),
    /// Transparent.
    #[error(transparent)]
    Other(Box<dyn std::error::Error + Send + Sync>),
    /// Raw identifiers and unused fields.
    #[error("raw {r#type}")]
    Raw {
        /// A keyword name.
        r#type: u8,
        /// Not in the message.
        unused: u8,
    },
}

/// A generic source with a where clause.
#[derive(Error, Debug)]
#[error("wrapped")]
pub struct Wrapped<E>
where
    E: Send,
{
    #[source]
    inner: E,
}

#[test]
fn strict_lints_compile() {
    let e: Kinds<'_, u8> = Kinds::Generic(1);
    assert_eq!(e.to_string(), "generic 1");
    let raw: Kinds<'_, u8> = Kinds::Raw { r#type: 2, unused: 0 };
    assert_eq!(raw.to_string(), "raw 2");
    let w = Wrapped { inner: Opaque(std::fmt::Error) };
    assert!(std::error::Error::source(&w).is_some());
}
