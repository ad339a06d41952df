// Derives inside cfg_attr: expanded as they are when the predicate holds.
use zarnel::Error;

// The derive alone under a predicate.
#[cfg_attr(feature = "std", derive(Error))]
#[error("a")]
pub struct A;

// Other attributes of the same cfg_attr apply with it, in place.
#[cfg_attr(feature = "std", derive(Debug, Error), error("b {0}"))]
pub struct B(u8);

// Another cfg_attr with the same predicate holds too; one with another
// predicate stays as written, and the derive passes over it.
#[cfg_attr(feature = "std", derive(Error))]
#[cfg_attr(feature = "std", error("c"))]
#[cfg_attr(test, error("not this one"))]
pub struct C;

// Nested predicates all hold; the innermost entries apply.
#[cfg_attr(unix, cfg_attr(feature = "x", derive(Error), error(transparent)))]
pub enum D {
    Io(std::io::Error),
}

// A plain derive leaves every cfg_attr as it is.
#[cfg_attr(docsrs, doc = "only on docs.rs")]
#[derive(Error, Debug)]
#[error("e")]
pub struct E;

// Its errors point where they would under the compiler.
#[cfg_attr(feature = "std", derive(Error))]
#[error("f")]
pub struct F {
    #[source]
    a: std::io::Error,
    #[source]
    b: std::io::Error,
}

// A cfg_attr deriving something else is no deriving item.
#[cfg_attr(feature = "std", derive(Debug))]
pub struct G;
