//! `source()` chains, `From` conversions and `?`, transparent forwarding,
//! generic types with inferred bounds, and derives expanded from macros.

#![deny(warnings)]

use std::error::Error as StdError;
use std::fmt::Debug;
use std::io;
use zarnel::Error;

fn chain(error: &dyn StdError) -> Vec<String> {
    let mut out = vec![error.to_string()];
    let mut next = error.source();
    while let Some(e) = next {
        out.push(e.to_string());
        next = e.source();
    }
    out
}

fn io_error(message: &str) -> io::Error {
    io::Error::new(io::ErrorKind::Other, message.to_owned())
}

#[derive(Error, Debug)]
#[error("low")]
struct Low;

#[derive(Error, Debug)]
#[error("attribute")]
struct ByAttribute {
    #[source]
    cause: Low,
}

#[derive(Error, Debug)]
#[error("by name")]
struct ByName {
    source: ByAttribute,
}

#[derive(Error, Debug)]
#[error("optional")]
struct Optional {
    source: Option<ByName>,
}

#[derive(Error, Debug)]
#[error("boxed")]
struct Boxed(#[source] Box<dyn StdError + Send + Sync>);

#[derive(Error, Debug)]
#[error("tuple")]
struct Tuple(u8, #[source] io::Error);

#[derive(Error, Debug)]
#[error("no source")]
struct Plain {
    cause: io::Error, // neither marked nor named source: not a source
}

#[test]
fn source_fields() {
    let full = Optional { source: Some(ByName { source: ByAttribute { cause: Low } }) };
    assert_eq!(chain(&full), ["optional", "by name", "attribute", "low"]);
    assert_eq!(chain(&Optional { source: None }), ["optional"]);

    let boxed = Boxed(Box::new(Tuple(1, io_error("disk"))));
    assert_eq!(chain(&boxed), ["boxed", "tuple", "disk"]);
    let boxed_str = Boxed("plain text".into());
    assert_eq!(chain(&boxed_str), ["boxed", "plain text"]);

    assert_eq!(chain(&Plain { cause: io_error("x") }), ["no source"]);

    // The source is the field itself, not a copy.
    let e = ByAttribute { cause: Low };
    let source = e.source().unwrap() as *const dyn StdError as *const ();
    assert_eq!(source, &e.cause as *const Low as *const ());
}

#[derive(Error, Debug)]
enum Variants {
    #[error("unit")]
    Unit,
    #[error("named")]
    Named { source: Low },
    #[error("tuple")]
    Tuple(#[source] Low),
    #[error("optional")]
    Optional(#[source] Option<Low>),
    #[error("trait object")]
    Dyn(#[source] Box<dyn StdError + 'static>),
}

#[test]
fn enum_sources() {
    assert_eq!(chain(&Variants::Unit), ["unit"]);
    assert_eq!(chain(&Variants::Named { source: Low }), ["named", "low"]);
    assert_eq!(chain(&Variants::Tuple(Low)), ["tuple", "low"]);
    assert_eq!(chain(&Variants::Optional(None)), ["optional"]);
    assert_eq!(chain(&Variants::Optional(Some(Low))), ["optional", "low"]);
    assert_eq!(chain(&Variants::Dyn(Box::new(Low))), ["trait object", "low"]);
}

#[derive(Error, Debug)]
enum AppError {
    #[error("io failed")]
    Io(#[from] io::Error),
    #[error("parse failed")]
    Parse {
        #[from]
        source: std::num::ParseIntError,
    },
    #[error("format failed")]
    Format(#[from] Option<std::fmt::Error>),
    #[error(transparent)]
    Low(#[from] Low),
}

fn read(fail: bool) -> Result<u8, io::Error> {
    if fail {
        Err(io_error("unreadable"))
    } else {
        Ok(7)
    }
}

fn run(step: u8) -> Result<u8, AppError> {
    let n = read(step == 0)?;
    let parsed: u8 = if step == 1 { "x".parse()? } else { n };
    if step == 2 {
        Err(std::fmt::Error)?;
    }
    if step == 3 {
        Err(Low)?;
    }
    Ok(parsed)
}

#[test]
fn question_mark_converts_through_from() {
    assert!(matches!(run(0), Err(AppError::Io(_))));
    assert_eq!(chain(&run(0).unwrap_err()), ["io failed", "unreadable"]);
    assert!(matches!(run(1), Err(AppError::Parse { .. })));
    assert!(matches!(run(2), Err(AppError::Format(Some(_)))));
    assert_eq!(chain(&run(2).unwrap_err()).len(), 2);
    assert!(matches!(run(3), Err(AppError::Low(Low))));
    assert_eq!(run(4).unwrap(), 7);

    #[derive(Error, Debug)]
    #[error("wrapped")]
    struct Wrapped {
        #[from]
        inner: Low,
    }
    let w: Wrapped = Low.into();
    assert_eq!(chain(&w), ["wrapped", "low"]);
}

#[derive(Error, Debug)]
#[error(transparent)]
struct Opaque(ByName);

#[derive(Error, Debug)]
#[error(transparent)]
struct OpaqueNamed {
    #[from]
    inner: io::Error,
}

#[derive(Error, Debug)]
#[error(transparent)]
enum AllTransparent {
    First(Low),
    Second(ByAttribute),
}

#[test]
fn transparent_forwards_display_and_source() {
    // The wrapper shows its field's message and skips it in the chain.
    let e = Opaque(ByName { source: ByAttribute { cause: Low } });
    assert_eq!(chain(&e), ["by name", "attribute", "low"]);

    let e = OpaqueNamed::from(io::Error::new(io::ErrorKind::Other, ByAttribute { cause: Low }));
    assert_eq!(chain(&e), ["attribute", "low"]);

    assert_eq!(chain(&AllTransparent::First(Low)), ["low"]);
    assert_eq!(chain(&AllTransparent::Second(ByAttribute { cause: Low })), ["attribute", "low"]);
}

// Generic types: the derive bounds each impl by what its code uses, so each
// type below is used with arguments that satisfy only those bounds.

#[derive(Error, Debug)]
#[error("shown {0}")]
struct ShowsDisplay<T>(T);

#[derive(Error, Debug)]
#[error("debugged {0:?}")]
struct ShowsDebug<T>(T);

#[derive(Error, Debug)]
#[error("wrapper")]
struct Wrapper<E> {
    #[source]
    inner: E,
}

#[derive(Error, Debug)]
#[error("{key:?} -> {value}")]
struct Entry<K, V>
where
    K: Clone,
{
    key: K,
    value: V,
}

#[derive(Error, Debug)]
#[error(transparent)]
struct Forward<E>(#[from] E);

#[derive(Error, Debug)]
enum Generic<T, E, const N: usize> {
    #[error("list {0:?} of {n}", n = N)]
    List(Vec<T>),
    #[error("failed")]
    Failed(#[source] E),
    #[error("hex {0:x}")]
    Hex(u32),
}

#[derive(Error, Debug)]
#[error("borrowed {text}")]
struct Borrowed<'a> {
    text: &'a str,
}

#[derive(Debug, Clone)]
struct DebugOnly;

#[test]
fn generics_get_the_bounds_their_code_needs() {
    assert_eq!(ShowsDisplay("text").to_string(), "shown text");
    // Vec is Debug but not Display: enough for `{0:?}`.
    assert_eq!(ShowsDebug(vec![1]).to_string(), "debugged [1]");
    assert_eq!(chain(&Wrapper { inner: Low }), ["wrapper", "low"]);
    assert_eq!(Entry { key: DebugOnly, value: 3 }.to_string(), "DebugOnly -> 3");
    let f: Forward<Low> = Low.into();
    assert_eq!(chain(&f), ["low"]);
    let g: Generic<u8, Low, 2> = Generic::List(vec![1, 2]);
    assert_eq!(g.to_string(), "list [1, 2] of 2");
    let g: Generic<DebugOnly, Low, 0> = Generic::Failed(Low);
    assert_eq!(chain(&g), ["failed", "low"]);
    assert_eq!(Generic::<u8, Low, 1>::Hex(255).to_string(), "hex ff");
    let text = String::from("here");
    assert_eq!(Borrowed { text: &text }.to_string(), "borrowed here");

    fn is_error<E: StdError>(_: &E) {}
    is_error(&ShowsDebug(DebugOnly));
    is_error(&Wrapper { inner: Low });
}

// Derives inside `macro_rules!`: types arrive as `$t:ty` fragments, names
// as `$name:ident`, paths through `$crate`.
macro_rules! wrap_error {
    ($name:ident, $message:literal, $t:ty) => {
        #[derive(Error, Debug)]
        #[error("{}", $message)]
        struct $name(#[from] $t);
    };
}
wrap_error!(WrapIo, "io wrapper", io::Error);
wrap_error!(WrapDyn, "dyn wrapper", Box<dyn StdError + Send + Sync>);
wrap_error!(WrapGenericArg, "generic wrapper", Wrapper<Low>);

macro_rules! crate_paths {
    () => {
        #[derive(Error, Debug)]
        enum ViaCrate {
            #[error("via $crate: {0}")]
            Inner(#[from] $crate::Low),
            #[error("field {field:?}")]
            Field { field: $crate::DebugOnly },
        }
    };
}
crate_paths!();

#[test]
fn derives_from_macro_fragments() {
    assert_eq!(chain(&WrapIo::from(io_error("inner"))), ["io wrapper", "inner"]);
    let boxed: Box<dyn StdError + Send + Sync> = "text".into();
    assert_eq!(chain(&WrapDyn::from(boxed)), ["dyn wrapper", "text"]);
    assert_eq!(chain(&WrapGenericArg::from(Wrapper { inner: Low })), ["generic wrapper", "wrapper", "low"]);
    assert_eq!(chain(&ViaCrate::from(Low)), ["via $crate: low", "low"]);
    assert_eq!(ViaCrate::Field { field: DebugOnly }.to_string(), "field DebugOnly");
}

// Paths that start with `::` wherever a type may hold a path.
#[derive(Error)]
enum Rooted {
    #[error("boxed")]
    Boxed(#[from] Box<dyn ::std::error::Error + ::core::marker::Send + Sync>),
    #[error("reference")]
    Reference(&'static (dyn ::std::error::Error + Sync)),
    #[error("qualified")]
    Qualified(<::std::vec::Vec<u8> as ::core::iter::IntoIterator>::Item),
    #[error("bound")]
    Bound(Box<dyn for<'a> ::core::ops::Fn(&'a u8) -> u8>),
}

impl std::fmt::Debug for Rooted {
    fn fmt(&self, f: &mut std::fmt::Formatter<'_>) -> std::fmt::Result {
        f.write_str("Rooted")
    }
}

#[test]
fn paths_with_a_leading_separator() {
    let boxed: Box<dyn StdError + Send + Sync> = "text".into();
    assert_eq!(chain(&Rooted::from(boxed)), ["boxed", "text"]);
    assert_eq!(Rooted::Qualified(1).to_string(), "qualified");
    let _ = (Rooted::Reference(&Low), Rooted::Bound(Box::new(|x| *x)));
}
