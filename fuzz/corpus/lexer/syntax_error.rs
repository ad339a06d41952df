// A declaration that does not parse gets the compile error alone: there is
// no declaration to put placeholder impls on.
#[derive(Error, Debug)]
#[error("missing type")]
pub struct MissingType {
    field: ,
}

// The items after it are still expanded.
#[derive(Error, Debug)]
#[error("fine")]
pub struct Fine;
