//! [`Report`]: an error and its chain of sources, for `main` and for logs.

#[cfg(zarnel_core_error)]
use core::error::Error;
use core::fmt;
use core::iter::successors;
#[cfg(not(zarnel_core_error))]
use std::error::Error;

/// How many sources a report shows at most. A chain this long is a cycle
/// (a source that returns itself, or an ancestor) far more often than a
/// real history, and a report must end.
const MAX_SOURCES: usize = 64;

/// An error with its chain of sources, formatted for a person to read.
///
/// Returned from `main`, it shows every message where the error's own
/// `Debug` would show its fields:
///
/// ```no_run
/// use zarnel::{Error, Report};
///
/// #[derive(Error, Debug)]
/// #[error("cannot load the config")]
/// struct LoadError {
///     #[from]
///     source: std::io::Error,
/// }
///
/// fn load() -> Result<String, LoadError> {
///     Ok(std::fs::read_to_string("/nonexistent/app.toml")?)
/// }
///
/// fn main() -> Result<(), Report<LoadError>> {
///     let config = load()?; // `?` wraps the LoadError in a Report
///     println!("{config}");
///     Ok(())
/// }
/// ```
///
/// which prints, and exits with status 1:
///
/// ```text
/// Error: cannot load the config
///
/// Caused by:
///     0: No such file or directory (os error 2)
/// ```
///
/// # Forms
///
/// `Display` and `Debug` print the same text, so `{}`, `{:?}` and the
/// `Error: ...` line of a failing `main` agree:
///
/// - `{}` and `{:?}`: the error's message on the first line; then, if it
///   has sources, an empty line, `Caused by:` and one line per source,
///   the nearest first, numbered from 0 and indented as in `    0: `
///   (the number right-aligned in five columns);
///   then, where the chain offers a backtrace (below), an empty line,
///   `Backtrace:` and the backtrace. No newline at the end.
/// - `{:#}` and `{:#?}`: one line, the messages joined by `": "`, without
///   the backtrace. For logs, and for messages that already read as one
///   sentence.
///
/// ```
/// use zarnel::{Error, Report};
///
/// #[derive(Error, Debug)]
/// #[error("request failed")]
/// struct RequestError {
///     source: std::io::Error,
/// }
///
/// #[derive(Error, Debug)]
/// #[error("job 7 failed")]
/// struct JobError {
///     #[from]
///     source: RequestError,
/// }
///
/// let io = std::io::Error::new(std::io::ErrorKind::TimedOut, "timed out");
/// let report = Report::new(JobError::from(RequestError { source: io }));
/// assert_eq!(
///     report.to_string(),
///     "job 7 failed\n\nCaused by:\n    0: request failed\n    1: timed out"
/// );
/// assert_eq!(format!("{report:?}"), report.to_string());
/// assert_eq!(format!("{report:#}"), "job 7 failed: request failed: timed out");
/// assert_eq!(format!("{report:#?}"), format!("{report:#}"));
///
/// // Without sources, the message alone.
/// let alone = Report::new(std::fmt::Error);
/// assert_eq!(alone.to_string(), "an error occurred when formatting an argument");
/// ```
///
/// Each message is written as the error's `Display` writes it; a message
/// of several lines is not re-indented. A report shows at most 64 sources:
/// past them it writes `    ...` (`: ...` on one line) and stops, so a
/// chain that loops back on itself still ends.
///
/// # Backtraces
///
/// With the `std` feature, on a compiler with `Error::provide` (nightly,
/// see [the crate's page](crate#backtraces-backtrace-and-backtrace-fields)),
/// the report asks each error of the chain for a `std::backtrace::Backtrace`
/// and prints the one found deepest, where it was captured (with
/// `RUST_BACKTRACE` or `RUST_LIB_BACKTRACE` set). On stable, a `dyn Error`
/// cannot hand out a backtrace, so none is printed: the error's own
/// `Debug` (`{:?}` of [`Report::inner`]) still shows its backtrace fields.
///
/// # No allocation, no `std`
///
/// The report writes each message straight into the formatter; it
/// allocates nothing, and works in `#![no_std]` crates (through
/// `core::error::Error` from Rust 1.81; before, std's, which zarnel links
/// there), as everything but the backtrace needs nothing from std.
///
/// # Compared with snafu's `Report`
///
/// snafu 0.7's `Report` (and its `#[snafu::report]` attribute on `main`)
/// shows the same chain, differently:
///
/// ```text
/// Error: job 7 failed
///
/// Caused by these errors (recent errors listed first):
///   1: request failed
///   2: timed out
/// ```
///
/// - snafu numbers the sources from 1, right-aligned in three columns, and
///   its heading says "Caused by this error:" for one source; zarnel
///   numbers from 0, indented four spaces, under `Caused by:` always.
/// - snafu strips from each message the text of its source when the message
///   ends with it (`"read: timed out"` over `"timed out"` shows as
///   `read`), unless `SNAFU_RAW_ERROR_MESSAGES=1`; zarnel prints every
///   message as it is, so write messages that do not repeat their source
///   (`#[error("read {path}")]`, not `#[error("read {path}: {source}")]`),
///   or read them in one line with `{:#}`.
/// - snafu's `Report` wraps a `Result<(), E>` and implements `Termination`
///   itself, printing `Error: ` and its `Display`; zarnel's wraps the error,
///   and `main` returns `Result<(), Report<E>>`, whose standard
///   `Termination` prints `Error: ` and the report's `Debug`, the same text.
///   Both exit with status 1.
/// - snafu has no one-line form; both print a backtrace on nightly, after a
///   `Backtrace:` heading.
pub struct Report<E>(E);

impl<E> Report<E> {
    /// Wraps an error.
    pub fn new(error: E) -> Self {
        Report(error)
    }

    /// The error inside.
    pub fn inner(&self) -> &E {
        &self.0
    }

    /// Unwraps the error.
    pub fn into_inner(self) -> E {
        self.0
    }
}

/// What `?` uses in a function that returns `Result<_, Report<E>>`: it
/// converts from `E` itself (not from the types `E` converts from, which
/// would overlap `From<Report<E>>`).
impl<E: Error> From<E> for Report<E> {
    fn from(error: E) -> Self {
        Report(error)
    }
}

impl<E: Error> fmt::Display for Report<E> {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        let error: &dyn Error = &self.0;
        write!(f, "{}", error)?;
        let one_line = f.alternate();
        let mut sources = sources(error);
        for (index, source) in sources.by_ref().take(MAX_SOURCES).enumerate() {
            if one_line {
                write!(f, ": {}", source)?;
            } else {
                if index == 0 {
                    f.write_str("\n\nCaused by:")?;
                }
                write!(f, "\n{:>5}: {}", index, source)?;
            }
        }
        if sources.next().is_some() {
            return f.write_str(if one_line { ": ..." } else { "\n    ..." });
        }
        if !one_line {
            backtrace::write(f, error)?;
        }
        Ok(())
    }
}

/// The sources of an error, the nearest first.
fn sources<'a>(error: &'a dyn Error) -> impl Iterator<Item = &'a (dyn Error + 'static)> {
    successors(error.source(), |&source| source.source())
}

impl<E: Error> fmt::Debug for Report<E> {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        fmt::Display::fmt(self, f)
    }
}

#[cfg(all(zarnel_std, zarnel_provide))]
mod backtrace {
    use super::{fmt, sources, Error, MAX_SOURCES};
    use std::backtrace::{Backtrace, BacktraceStatus};

    /// The backtrace captured deepest in the chain, after a heading: an
    /// error that forwards requests to its source finds the same one.
    pub fn write(f: &mut fmt::Formatter<'_>, error: &dyn Error) -> fmt::Result {
        let mut found = captured(error);
        for source in sources(error).take(MAX_SOURCES) {
            found = captured(source).or(found);
        }
        match found {
            Some(backtrace) => write!(f, "\n\nBacktrace:\n{}", backtrace),
            None => Ok(()),
        }
    }

    fn captured(error: &dyn Error) -> Option<&Backtrace> {
        std::error::request_ref::<Backtrace>(error).filter(|b| b.status() == BacktraceStatus::Captured)
    }
}

#[cfg(not(all(zarnel_std, zarnel_provide)))]
mod backtrace {
    use super::{fmt, Error};

    /// No backtrace can be asked of a `dyn Error` here.
    #[inline]
    pub fn write(_: &mut fmt::Formatter<'_>, _: &dyn Error) -> fmt::Result {
        Ok(())
    }
}
