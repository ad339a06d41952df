// Generic types: the where-clause bounds that the generated impls infer.

// Each field named in the format gets the trait of its placeholder.
#[derive(Error, Debug)]
#[error("{value} at {pos:?} ({extra:x})")]
pub struct Located<T, P, X> {
    value: T,
    pos: P,
    extra: X,
}

// Bounds of one type are joined; references are not looked into; the
// declared where clause comes first and its trailing comma is reused;
// defaults are dropped from the impl parameters.
#[derive(Error, Debug)]
#[error("{a:?} {a} {b}")]
pub struct Multi<'a, T: Clone = u8, const N: usize = 3>
where
    T: Send,
{
    a: Vec<T>,
    b: &'a T,
    c: [u8; N],
}

// A generic source is bounded by Error + 'static, one Option layer removed.
#[derive(Error, Debug)]
#[error("failed")]
pub struct Chain<E> {
    #[source]
    cause: Option<E>,
}

// Only lifetimes: no Self predicate.
#[derive(Error, Debug)]
#[error("bad input {input}")]
pub struct Input<'a> {
    input: &'a str,
}

// A type parameter that no field mentions still gets the Self predicate.
#[derive(Error, Debug)]
#[error("marker")]
pub struct Tagged<M> {
    tag: std::marker::PhantomData<M>,
}

// An associated type does not mention its parameter.
#[derive(Error, Debug)]
#[error("{0}")]
pub struct Assoc<T: Iterator>(T::Item);

// Across variants, bounds on one type merge into one predicate.
#[derive(Error, Debug)]
pub enum Layered<T, U> {
    #[error("first {0}")]
    First(#[source] T),
    #[error("second {0:?}")]
    Second(#[source] T),
    #[error("third {detail}")]
    Third { detail: U, source: Option<U> },
}

// A bound the declaration already gives is not repeated, however its path
// is spelled; `>>` and `> >` close one type.
#[derive(Error, Debug)]
#[error("{value} at {pos:?} in {rows:?} {spaced:?}")]
pub struct Declared<E: std::error::Error + 'static, T: Display, P>
where
    P: fmt::Debug,
{
    #[source]
    inner: E,
    value: T,
    pos: P,
    rows: Vec<Vec<T>>,
    spaced: Vec<Vec<T> >,
}

// A transparent variant and a source of one type: `Error` once.
#[derive(Error, Debug)]
pub enum Both<T> {
    #[error(transparent)]
    Inner(T),
    #[error("wrapped")]
    Wrapped(#[source] T),
}
