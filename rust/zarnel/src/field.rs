//! How a placeholder shows a field without std, where there are no paths
//! to show. A path field would meet only "the method `as_display` exists
//! for reference `&PathBuf`, but its trait bounds were not satisfied", which
//! says nothing of the feature, in a crate that builds wherever another
//! crate of the build turns `std` on. So here the impl for `&T` applies to
//! every field, and the `Display` it hands out asks `T: DisplayField`, whose
//! message does say; a type that is `Display` formats as itself, as with
//! std. (The lines of this file appear in that message: the UI test
//! `rustc/no_std` pins them.)

use super::sealed::DisplaySealed;
use super::AsDisplay;
use core::fmt::{self, Display, Formatter};

impl<T: ?Sized> DisplaySealed for &T {}
impl<'a, T: ?Sized + 'a> AsDisplay<'a> for &T {
    type Target = Field<'a, T>;
    #[inline]
    fn as_display(&'a self) -> Field<'a, T> {
        Field(*self)
    }
}

/// A field shown by a placeholder.
pub struct Field<'a, T: ?Sized>(&'a T);

impl<T: DisplayField + ?Sized> Display for Field<'_, T> {
    #[inline]
    fn fmt(&self, f: &mut Formatter<'_>) -> fmt::Result {
        self.0.fmt_field(f)
    }
}

/// What a placeholder shows: a `Display` type.
#[diagnostic::on_unimplemented(
    message = "`{Self}` doesn't implement `core::fmt::Display`, which a placeholder of `#[error(\"...\")]` needs",
    label = "a placeholder here shows `{Self}`",
    note = "a `Path` or `PathBuf` is shown through its `.display()` only with zarnel's `std` feature: \
            `zarnel = {{ version = \"...\", features = [\"std\"] }}`"
)]
pub trait DisplayField {
    fn fmt_field(&self, f: &mut Formatter<'_>) -> fmt::Result;
}

// Not recommended, so that rustc reports the bound above with its message
// rather than the `Display` it stands for (Rust 1.85 on; before, rustc's
// own message about `Display`).
#[cfg_attr(zarnel_do_not_recommend, diagnostic::do_not_recommend)]
impl<T: Display + ?Sized> DisplayField for T {
    #[inline]
    fn fmt_field(&self, f: &mut Formatter<'_>) -> fmt::Result {
        Display::fmt(self, f)
    }
}
