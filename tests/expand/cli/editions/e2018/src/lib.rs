// Valid in 2015 and 2018: a word touching `#` is two tokens there, and so
// is a lifetime; `c"..."` is a word and a string.
macro_rules! ignore {
    ($($t:tt)*) => {};
}
ignore!(impl#generics 'a#b c"s");

mod inner;

#[derive(Error, Debug)]
#[error("read {0}")]
pub struct ReadError(u8);
