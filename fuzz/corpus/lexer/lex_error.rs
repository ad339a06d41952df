// Text that does not lex: the error at its position, and nothing expanded.
#[derive(Error, Debug)]
#[error("fine")]
pub struct Fine;

#[derive(Error, Debug)]
#[error("stray ' quote)]
pub struct Unterminated;
