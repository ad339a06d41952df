// Declarations at the edge of a rule that the rules accept.
use std::io;

#[derive(Error, Debug)]
pub struct StaticRef {
    #[source]
    cause: &'static Inner,
}

// Trait objects are not looked into for lifetimes.
#[derive(Error, Debug)]
pub struct BoxedLifetime<'a> {
    #[source]
    cause: Box<dyn std::error::Error + 'a>,
}

// A source found by its name is not checked for lifetimes.
#[derive(Error, Debug)]
pub struct NamedRef<'a> {
    source: &'a Inner,
}

#[derive(Error, Debug)]
pub struct BothAttributes(#[source] #[from] Inner);

// A backtrace beside the from field leaves room for two fields.
#[derive(Error, Debug)]
pub struct FromAndTrace(#[from] Inner, std::backtrace::Backtrace);

// The same type spelled differently counts as another From source.
#[derive(Error, Debug)]
pub enum Spellings {
    #[error("a")]
    A(#[from] std::io::Error),
    #[error("b")]
    B(#[from] io::Error),
}
