// Rules on combinations of attributes: each item breaks one (or, where
// noted, two: only the first found is reported).
use std::backtrace::Backtrace;
use std::borrow::Cow;

#[derive(Error, Debug)]
#[from]
pub struct FromOnStruct(Inner);

// With #[from] and #[source] both on the enum, #[from] is reported.
#[derive(Error, Debug)]
#[source]
#[from]
pub enum FromAndSourceOnEnum {}

#[derive(Error, Debug)]
pub enum SourceOnVariant {
    #[error("v")]
    #[source]
    V(Inner),
}

#[derive(Error, Debug)]
#[backtrace]
pub enum BacktraceOnEnum {}

#[derive(Error, Debug)]
#[error(transparent)]
#[error("display")]
pub struct TransparentAndDisplay(Inner);

// The variant inherits the enum's format: the error points at it.
#[derive(Error, Debug)]
#[error("enum format")]
pub enum InheritedDisplay {
    #[error(transparent)]
    V(Inner),
}

#[derive(Error, Debug)]
#[error(transparent)]
pub struct TransparentTwoFields(Inner, Inner);

#[derive(Error, Debug)]
#[error(transparent)]
pub struct TransparentUnit;

#[derive(Error, Debug)]
pub enum TransparentVariant {
    #[error(transparent)]
    V { a: Inner, b: Inner },
}

// Inherited from the enum: the whole variant is blamed.
#[derive(Error, Debug)]
#[error(transparent)]
pub enum InheritedTransparent {
    One(Inner),
    Two(Inner, Inner),
}

#[derive(Error, Debug)]
#[error(transparent)]
pub struct TransparentSource(#[source] Inner);

#[derive(Error, Debug)]
pub enum TransparentVariantSource {
    #[error(transparent)]
    V(#[source] Inner),
}

#[derive(Error, Debug)]
pub enum MissingDisplay {
    #[error("a")]
    A,
    B {
        code: u8,
    },
}

#[derive(Error, Debug)]
pub enum SameFromType {
    #[error("a")]
    A(#[from] std::io::Error),
    #[error("b")]
    B {
        #[from]
        source: std::io::Error,
    },
}

#[derive(Error, Debug)]
pub struct DisplayOnField(#[error("field")] Inner);

#[derive(Error, Debug)]
pub struct TwoFromFields(#[from] Inner, #[from] Inner);

#[derive(Error, Debug)]
pub struct TwoSourceFields {
    #[source]
    a: Inner,
    #[source]
    b: Inner,
}

#[derive(Error, Debug)]
pub struct TwoBacktraceFields {
    #[backtrace]
    a: Backtrace,
    #[backtrace]
    b: Backtrace,
}

#[derive(Error, Debug)]
pub struct TransparentOnField(#[error(transparent)] Inner);

#[derive(Error, Debug)]
pub struct FromNotSource {
    #[from]
    a: Inner,
    #[source]
    b: Inner,
}

#[derive(Error, Debug)]
pub struct FromWithOthers(#[from] Inner, String);

// The backtrace field is the from field: no room for another.
#[derive(Error, Debug)]
pub struct FromIsBacktrace(#[from] #[backtrace] Inner, Backtrace);

#[derive(Error, Debug)]
pub struct BorrowedSource<'a> {
    #[source]
    cause: &'a Inner,
}

#[derive(Error, Debug)]
pub struct BorrowedInOption<'a> {
    #[source]
    cause: Option<Cow<'a, str>>,
}

#[derive(Error, Debug)]
pub struct AnonymousLifetime(#[from] Holder<'_>);

// A variant's own rules come before the display rule.
#[derive(Error, Debug)]
pub enum OwnRuleFirst {
    A(#[source] #[from] Inner, String),
    #[error("b")]
    B,
}

// A union is refused whole, before its attributes are read.
#[derive(Error, Debug)]
#[error(1)]
pub union Refused<'a, T: Copy = u8>
where
    T: Send,
{
    a: &'a T,
}
