// Structs: which field is the source, and how source() reaches it.
use std::io;

// By attribute.
#[derive(Error, Debug)]
pub struct ByAttr {
    path: String,
    #[source]
    cause: io::Error,
}

// By the name `source`.
#[derive(Error, Debug)]
pub struct ByName {
    source: io::Error,
}

// By #[from], which also makes a From impl.
#[derive(Error, Debug)]
#[error("io")]
pub struct ByFrom(#[from] io::Error);

// An explicit attribute wins over a field named `source` before it.
#[derive(Error, Debug)]
pub struct Precedence {
    source: String,
    #[source]
    cause: io::Error,
}

// An Option source is reached through as_ref()?.
#[derive(Error, Debug)]
pub struct Maybe {
    #[source]
    cause: Option<io::Error>,
}

#[derive(Error, Debug)]
pub struct MaybeNamed {
    source: Option<Box<dyn std::error::Error + Send + Sync + 'static>>,
}

// A tuple field by attribute is read by its position.
#[derive(Error, Debug)]
pub struct Tuple(String, #[source] io::Error);

// No source: an unnamed field never matches by name, nor does r#source.
#[derive(Error, Debug)]
pub struct Unnamed(io::Error);

#[derive(Error, Debug)]
pub struct RawName {
    r#source: io::Error,
}
