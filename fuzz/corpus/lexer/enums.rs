// Enums: one match arm per variant in source() and fmt(), From per #[from].
use std::io;
use std::num::ParseIntError;

// No variants: the match dereferences self.
#[derive(Error, Debug)]
pub enum Never {}

#[derive(Error, Debug)]
pub enum Mixed {
    #[error("empty")]
    Empty,
    #[error("io")]
    Io(#[from] io::Error),
    #[error("parse {input}")]
    Parse {
        input: String,
        #[source]
        cause: ParseIntError,
    },
    #[error("code {0:#x}")]
    Code(u32),
    #[error("fmt")]
    Fmt {
        #[from]
        source: std::fmt::Error,
    },
}

// Variants without a format take a copy of the enum's, rewritten against
// their own fields.
#[derive(Error, Debug)]
#[error("enum {0}")]
pub enum Inherit {
    A(String),
    B(u8, u8),
    #[error("own {0:?}")]
    C(u8),
}

// No display attribute anywhere and not all transparent: no Display impl.
#[derive(Error, Debug)]
pub enum NoDisplay {
    A,
    B(#[source] io::Error),
}

#[derive(Error, Debug)]
pub enum Wrapped<E: std::error::Error>
where
    E: Send,
{
    #[error("wrapped")]
    Inner(#[from] E),
}
