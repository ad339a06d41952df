use zarnel::Error;

#[derive(Error)]
#[error("a union")]
pub union Bits {
    int: u32,
    float: f32,
}

impl std::fmt::Debug for Bits {
    fn fmt(&self, f: &mut std::fmt::Formatter<'_>) -> std::fmt::Result {
        f.write_str("Bits")
    }
}

// The placeholder impls make the union usable as an error all the same.
pub fn uses(e: Bits) -> Box<dyn std::error::Error> {
    let _message = e.to_string();
    Box::new(e)
}
