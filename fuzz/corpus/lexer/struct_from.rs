// Structs: From impls, which also capture a backtrace field.
use std::backtrace::Backtrace;
use std::io;
use std::num::ParseIntError;

#[derive(Error, Debug)]
#[error("io failed")]
pub struct Io {
    #[from]
    source: io::Error,
    backtrace: Backtrace,
}

// An Option backtrace is filled with Some.
#[derive(Error, Debug)]
pub struct Parse(#[from] ParseIntError, #[backtrace] Option<Backtrace>);

// An Option from field converts from the inner type.
#[derive(Error, Debug)]
pub struct Optional {
    #[from]
    cause: Option<io::Error>,
}

// The from field is the backtrace field: nothing else to fill.
#[derive(Error, Debug)]
pub struct Carry {
    #[from]
    #[backtrace]
    inner: Inner,
}

// A generic from type: the From impl keeps only the declared where clause.
#[derive(Error, Debug)]
pub struct Wrap<E>(#[from] E)
where
    E: Send;
