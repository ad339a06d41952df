// Enums: provide arms, and From impls that capture a backtrace.
use std::backtrace::Backtrace;
use std::io;
use std::num::ParseIntError;

#[derive(Error, Debug)]
pub enum Traced {
    // Found by its type beside a source: forward, then provide.
    #[error("by type")]
    ByType { source: io::Error, backtrace: Backtrace },
    // By attribute on a field that is not the source: no forwarding.
    #[error("attr")]
    ByAttr {
        source: io::Error,
        #[backtrace]
        backtrace: Backtrace,
    },
    // The source carries the backtrace: forward only.
    #[error("carried")]
    Carried {
        #[source]
        #[backtrace]
        inner: Inner,
    },
    #[error("optional")]
    Optional {
        source: Option<io::Error>,
        backtrace: Backtrace,
    },
    #[error("only trace")]
    OnlyTrace(#[backtrace] Option<Backtrace>),
    // No backtrace: an empty arm, even with a source.
    #[error("plain")]
    Plain(#[source] io::Error),
    #[error("unit")]
    Unit,
}

#[derive(Error, Debug)]
pub enum Captured {
    #[error("io")]
    Io {
        #[from]
        source: io::Error,
        backtrace: Backtrace,
    },
    #[error("parse")]
    Parse(#[from] ParseIntError, #[backtrace] Option<Backtrace>),
}
