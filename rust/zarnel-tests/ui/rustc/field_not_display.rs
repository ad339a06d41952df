use zarnel::Error;

#[derive(Debug)]
pub struct Code(u32);

// `{code}` formats the field with `Display`, which `Code` lacks.
#[derive(Error, Debug)]
#[error("failed with {code}")]
pub struct Failed {
    code: Code,
}
