#[derive(Error, Debug)]
pub enum Broken {
    #[error("first")]
	First,
	Second {
        code: u8,
    },
}
