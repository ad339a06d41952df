//! Items named `std`, `core` and `zarnel` beside the derives: every path
//! the generated code writes is absolute, so none of them is taken for
//! what the code names. (fixtures/nightly does the same with backtraces.)

mod shadowed {
    #![allow(dead_code)]
    pub mod std {}
    pub mod core {}
    pub mod zarnel {}

    #[derive(::zarnel::Error, Debug)]
    #[error("read {path}: {source}")]
    pub struct Read {
        pub path: ::std::path::PathBuf,
        pub source: ::std::io::Error,
    }

    #[derive(::zarnel::Error, Debug)]
    #[error(transparent)]
    pub struct Transparent(#[from] pub ::std::fmt::Error);

    #[derive(::zarnel::Error, Debug)]
    pub enum Kinds<E> {
        #[error("io")]
        Io(#[from] ::std::io::Error),
        #[error(transparent)]
        Inner(E),
        #[error("{0:?} missing")]
        Missing(Option<u8>),
        #[error("maybe")]
        Maybe(#[source] Option<Transparent>),
    }
}

use shadowed::{Kinds, Read, Transparent};
use std::error::Error as _;

#[test]
fn shadowing_items_change_nothing() {
    let io = || std::io::Error::new(std::io::ErrorKind::Other, "gone");
    let read = Read { path: "/x".into(), source: io() };
    assert_eq!(read.to_string(), "read /x: gone");
    assert_eq!(read.source().map(ToString::to_string).as_deref(), Some("gone"));
    assert_eq!(Transparent::from(std::fmt::Error).to_string(), std::fmt::Error.to_string());

    let kinds: [Kinds<Transparent>; 4] = [
        Kinds::from(io()),
        Kinds::Inner(Transparent(std::fmt::Error)),
        Kinds::Missing(Some(2)),
        Kinds::Maybe(Some(Transparent(std::fmt::Error))),
    ];
    let shown: Vec<String> = kinds.iter().map(ToString::to_string).collect();
    assert_eq!(shown, ["io", std::fmt::Error.to_string().as_str(), "Some(2) missing", "maybe"]);
    let sources: Vec<bool> = kinds.iter().map(|k| k.source().is_some()).collect();
    assert_eq!(sources, [true, false, false, true]);
}
