//! What the derive's generated code calls. Not a public interface: names
//! and signatures change whenever the generated code does.

#[cfg(zarnel_std)]
use core::fmt::Display;
#[cfg(zarnel_std)]
use std::path::{self, Path, PathBuf};

/// The error trait: generated code names it here before Rust 1.81, where
/// it is std's alone, so that a `no_std` crate reaches it too (the runtime
/// links std there whatever its features say). From 1.81 on generated code
/// names `::core::error::Error`, the same trait.
#[cfg(zarnel_core_error)]
pub use core::error::Error;
#[cfg(not(zarnel_core_error))]
pub use std::error::Error;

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
    type Target;
    fn as_display(&'a self) -> Self::Target;
}

// With std, the impl for `&T` applies only where `T` is `Display`, so that
// method lookup goes on through a field's derefs to a path (`&Path`,
// `Box<PathBuf>`) or a displayable type.
#[cfg(zarnel_std)]
impl<T: Display + ?Sized> DisplaySealed for &T {}
#[cfg(zarnel_std)]
impl<'a, T: Display + ?Sized + 'a> AsDisplay<'a> for &T {
    type Target = &'a T;
    #[inline]
    fn as_display(&'a self) -> &'a T {
        self
    }
}

#[cfg(zarnel_std)]
impl DisplaySealed for Path {}
#[cfg(zarnel_std)]
impl<'a> AsDisplay<'a> for Path {
    type Target = path::Display<'a>;
    #[inline]
    fn as_display(&'a self) -> path::Display<'a> {
        self.display()
    }
}

#[cfg(zarnel_std)]
impl DisplaySealed for PathBuf {}
#[cfg(zarnel_std)]
impl<'a> AsDisplay<'a> for PathBuf {
    type Target = path::Display<'a>;
    #[inline]
    fn as_display(&'a self) -> path::Display<'a> {
        self.display()
    }
}

// Without std there are no paths to show (field.rs).
#[cfg(not(zarnel_std))]
#[path = "field.rs"]
mod field;
#[cfg(not(zarnel_std))]
pub use field::{DisplayField, Field};

#[cfg(all(zarnel_provide, zarnel_core_error))]
pub use core::error::Request;
#[cfg(all(zarnel_provide, not(zarnel_core_error)))]
pub use std::error::Request;

/// Writes an error's `provide` method. The API is unstable, and a crate
/// that builds on stable must build unchanged on nightly, where the derive
/// writes the method: the macro's own tokens may use the API wherever the
/// macro is expanded. The body comes from the derive and names nothing
/// unstable; `self` and `request` come with it, so that the body's uses of
/// them resolve.
#[cfg(zarnel_provide)]
#[doc(hidden)]
#[macro_export]
#[allow_internal_unstable(error_generic_member_access)]
macro_rules! __zarnel_provide {
    ($self:ident, $request:ident, $body:block) => {
        fn provide<'_request>(&'_request $self, $request: &mut $crate::__private::Request<'_request>) $body
    };
}
#[cfg(zarnel_provide)]
pub use crate::__zarnel_provide as provide;

/// Forwards a request for context (a backtrace, say) to a field's own
/// `Error::provide`, for sized errors and trait objects alike.
#[cfg(zarnel_provide)]
pub trait ZarnelProvide<'a> {
    fn zarnel_provide(&'a self, request: &mut Request<'a>);
}

#[cfg(zarnel_provide)]
impl<'a, E: Error + ?Sized + 'a> ZarnelProvide<'a> for E {
    #[inline]
    fn zarnel_provide(&'a self, request: &mut Request<'a>) {
        self.provide(request);
    }
}

/// Hands a value (an error's own backtrace) to a request, as
/// `Request::provide_ref` does where the caller may not name it. `T` is
/// given at the call, so a field of a type that derefs to it is coerced
/// there.
#[cfg(zarnel_provide)]
#[inline]
pub fn provide_ref<'a, T: ?Sized + 'static>(request: &mut Request<'a>, value: &'a T) {
    request.provide_ref::<T>(value);
}
