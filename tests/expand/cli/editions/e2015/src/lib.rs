// No edition in Cargo.toml: 2015, where these words are names.
#[derive(Error, Debug)]
#[error("{async} {}", .await)]
pub struct Words {
    async: String,
    await: u8,
    #[source]
    dyn: Box<dyn std::error::Error + 'static>,
    try: u8,
}
