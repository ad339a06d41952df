// 2018, from the workspace: `edition.workspace = true`.
macro_rules! skip { ($($t:tt)*) => {}; }
skip!(impl#generics);
#[derive(Error, Debug)]
#[error("member")]
pub struct Member;
