use zarnel::Error;

// A suffix on the message is kept where it was written, so the write macro
// refuses it there, as it refuses `format!("..."suffix)`.
#[derive(Error, Debug)]
#[error("bad {code}"suffix)]
pub struct Suffixed {
    code: u32,
}
