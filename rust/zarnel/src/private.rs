//! What the derive's generated code calls. Not a public interface: names
//! and signatures change whenever the generated code does.

use core::fmt::Display;
use std::error::Error;
use std::path::{self, Path, PathBuf};

mod sealed {
    pub trait Sealed {}
    pub trait DisplaySealed {}
}
use sealed::{DisplaySealed, Sealed};

/// Views a source field as `&dyn Error`, whether it holds a concrete error
/// type or is itself a trait object (`Box<dyn Error + Send + Sync>` derefs to
/// one). Method-call autoderef picks the right impl for either.
pub trait AsDynError<'a>: Sealed {
    fn as_dyn_error(&self) -> &(dyn Error + 'a);
}

impl<E: Error> Sealed for E {}
impl<'a, E: Error + 'a> AsDynError<'a> for E {
    #[inline]
    fn as_dyn_error(&self) -> &(dyn Error + 'a) {
        self
    }
}

macro_rules! dyn_error {
    ($($bounds:tt)*) => {
        impl<'a> Sealed for dyn Error $($bounds)* + 'a {}
        impl<'a> AsDynError<'a> for dyn Error $($bounds)* + 'a {
            #[inline]
            fn as_dyn_error(&self) -> &(dyn Error + 'a) {
                self
            }
        }
    };
}
dyn_error!();
dyn_error!(+ Send);
dyn_error!(+ Sync);
dyn_error!(+ Send + Sync);

/// Formats a field in a display attribute: anything `Display` as itself,
/// and paths, which are not `Display`, through `.display()`.
///
/// Fields are bound by reference, so a `String` field arrives as `&String`:
/// autoref then reaches the impl for `&T`. A `PathBuf` field arrives as
/// `&PathBuf`, which the `PathBuf` impl takes by value first.
pub trait AsDisplay<'a>: DisplaySealed {
    type Target: Display;
    fn as_display(&'a self) -> Self::Target;
}

impl<T: Display + ?Sized> DisplaySealed for &T {}
impl<'a, T: Display + ?Sized + 'a> AsDisplay<'a> for &T {
    type Target = &'a T;
    #[inline]
    fn as_display(&'a self) -> &'a T {
        self
    }
}

impl DisplaySealed for Path {}
impl<'a> AsDisplay<'a> for Path {
    type Target = path::Display<'a>;
    #[inline]
    fn as_display(&'a self) -> path::Display<'a> {
        self.display()
    }
}

impl DisplaySealed for PathBuf {}
impl<'a> AsDisplay<'a> for PathBuf {
    type Target = path::Display<'a>;
    #[inline]
    fn as_display(&'a self) -> path::Display<'a> {
        self.display()
    }
}

/// Forwards a request for context (a backtrace, say) to a field's own
/// `Error::provide`, for sized errors and trait objects alike.
#[cfg(zarnel_provide)]
pub trait ZarnelProvide<'a> {
    fn zarnel_provide(&'a self, request: &mut std::error::Request<'a>);
}

#[cfg(zarnel_provide)]
impl<'a, E: Error + ?Sized + 'a> ZarnelProvide<'a> for E {
    #[inline]
    fn zarnel_provide(&'a self, request: &mut std::error::Request<'a>) {
        self.provide(request);
    }
}
