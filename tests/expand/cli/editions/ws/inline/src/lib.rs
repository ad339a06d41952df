// 2018, from the workspace: `edition = { workspace = true }`.
macro_rules! drop_all { ($($t:tt)*) => {}; }
drop_all!('a#b);
#[derive(Error, Debug)]
pub enum Inline { #[error("inline")] Only }
