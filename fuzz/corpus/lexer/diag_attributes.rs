// Attribute syntax errors: each item breaks one rule; the compile error is
// followed by placeholder impls so that the type still implements both
// traits.

#[derive(Error, Debug)]
pub struct DuplicateSource {
    #[source]
    #[source]
    cause: Inner,
}

#[derive(Error, Debug)]
pub struct DuplicateBacktrace {
    #[backtrace]
    #[backtrace]
    trace: Backtrace,
}

#[derive(Error, Debug)]
pub struct DuplicateFrom(
    #[from]
    #[from]
    Inner,
);

#[derive(Error, Debug)]
#[error(transparent)]
#[error(transparent)]
pub struct DuplicateTransparent(Inner);

#[derive(Error, Debug)]
#[error("a")]
#[error("b", c)]
pub struct TwoFormats;

// A malformed second attribute reports its own fault, not the duplicate.
#[derive(Error, Debug)]
#[error("a")]
#[error(1)]
pub struct SecondMalformed;

#[derive(Error, Debug)]
pub struct SourceWithArgs(#[source(x)] Inner);

#[derive(Error, Debug)]
pub struct BacktraceWithValue(#[backtrace = 1] Backtrace);

#[derive(Error, Debug)]
#[error]
pub struct BareError;

#[derive(Error, Debug)]
#[error = "x"]
pub struct ErrorWithValue;

#[derive(Error, Debug)]
#[error()]
pub struct EmptyError;

// A raw identifier is not the keyword.
#[derive(Error, Debug)]
#[error(r#transparent)]
pub struct RawTransparent(Inner);

#[derive(Error, Debug)]
#[error(transparent, "x")]
pub struct AfterTransparent(Inner);

#[derive(Error, Debug)]
#[error("{}", .0u8)]
pub struct SuffixedPosition(u8);

#[derive(Error, Debug)]
#[error("{}", .4294967296)]
pub struct HugePosition(u8);

// A variant's attribute is read after the enum's, before its fields'.
#[derive(Error, Debug)]
pub enum InVariant {
    #[error("ok")]
    Fine,
    #[error("first")]
    #[error("second")]
    Twice(#[source] #[source] Inner),
}

// #[from(...)] and #[from = ...] are not this derive's: ignored.
#[derive(Error, Debug)]
#[error("ignored")]
pub struct ForeignFrom(#[from(other)] #[from = "x"] #[from] Inner);
