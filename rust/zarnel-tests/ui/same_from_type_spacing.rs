use zarnel::Error;

// `>>` and `> >` close the same type: one From impl per type, and the
// derive says so at the second field rather than leaving two impls for the
// compiler to call conflicting.
#[derive(Error, Debug)]
pub enum Spaced<T: std::fmt::Debug + 'static> {
    #[error("joint")]
    Joint(#[from] Box<Vec<T>>),
    #[error("alone")]
    Alone(#[from] Box<Vec<T> >),
}

pub fn uses(e: Spaced<u8>) -> Box<dyn std::error::Error> {
    let _message = e.to_string();
    Box::new(e)
}
