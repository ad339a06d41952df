//! `#[derive(Error)]`: implements [`std::error::Error`] and
//! [`core::fmt::Display`] for your error types, and `From` for the fields
//! you mark, from a few attributes.
//!
//! ```
//! use zarnel::Error;
//!
//! #[derive(Error, Debug)]
//! #[error("read {path}: {source}")]
//! pub struct ReadError {
//!     path: String,
//!     #[source]
//!     source: std::io::Error,
//! }
//!
//! let e = ReadError {
//!     path: "/etc/hosts".into(),
//!     source: std::io::Error::new(std::io::ErrorKind::NotFound, "gone"),
//! };
//! assert_eq!(e.to_string(), "read /etc/hosts: gone");
//! assert_eq!(std::error::Error::source(&e).unwrap().to_string(), "gone");
//! ```
//!
//! The generated impls are exactly what you would write by hand; none of
//! this crate's types appear in your public API.
//!
//! This page is the guide. The reference, every attribute and shorthand and
//! every rule the derive enforces with its message, is the page of the
//! derive itself, [`derive(Error)`](derive@Error), which is also what an
//! editor shows for `Error`. Coming from snafu, derive_more or hand-written
//! impls, [`migrating`] maps what you have to what replaces it.
//!
//! # The display message: `#[error("...")]`
//!
//! The attribute takes a format string, as `write!` does. Placeholders may
//! name fields directly: `{field}` for a named field, `{0}` for a tuple
//! field. Fields are formatted by reference, so nothing is moved or copied.
//!
//! ```
//! # use zarnel::Error;
//! #[derive(Error, Debug)]
//! #[error("invalid header {expected} (found {found})")]
//! struct HeaderError {
//!     expected: String,
//!     found: String,
//! }
//!
//! #[derive(Error, Debug)]
//! #[error("code {0} at offset {1}")]
//! struct CodeError(u16, usize);
//!
//! assert_eq!(
//!     HeaderError { expected: "a".into(), found: "b".into() }.to_string(),
//!     "invalid header a (found b)"
//! );
//! assert_eq!(CodeError(7, 3).to_string(), "code 7 at offset 3");
//! ```
//!
//! Without any `#[error(...)]` attribute the derive implements only
//! `Error`, and `Display` is yours to write.
//!
//! Every format spec works after a field: `{name:?}`, `{0:>8}`, `{n:#x}`,
//! `{x:.2}`, `{0:08b}`, `{{` and `}}` for braces. A width or precision may
//! come from a field too, named as the placeholder names it: `{name:>width$}`
//! reads the field `width`, and `{0:>1$}` or `{0:.1$}` field 1 of a tuple
//! struct or variant, as `{1}` would (in `format!`, `1$` is the positional
//! argument 1; here, as for `{1}`, a position past the fields is still the
//! arguments'). A `Path` or `PathBuf` field
//! in a plain `{}` placeholder is shown through its `.display()`, since paths
//! are not `Display` themselves.
//!
//! ```
//! # use zarnel::Error;
//! use std::path::PathBuf;
//!
//! #[derive(Error, Debug)]
//! #[error("{name:?} at {addr:#06x}, {ratio:.1}% of {file}; {{literal}}")]
//! struct Fault {
//!     name: String,
//!     addr: u32,
//!     ratio: f64,
//!     file: PathBuf,
//! }
//!
//! let f = Fault { name: "bus".into(), addr: 0x2a, ratio: 12.345, file: "/dev/mem".into() };
//! assert_eq!(f.to_string(), r#""bus" at 0x002a, 12.3% of /dev/mem; {literal}"#);
//! ```
//!
//! ```
//! # use zarnel::Error;
//! #[derive(Error, Debug)]
//! #[error("[{0:>1$}] [{0:.2$}]")]
//! struct Column(String, usize, usize);
//!
//! assert_eq!(Column("abc".into(), 5, 1).to_string(), "[  abc] [a]");
//! ```
//!
//! ## Extra arguments, with the `.field` shorthand
//!
//! After the string come ordinary format arguments, positional or named. In
//! them, `.field` (or `.0` for a tuple field) stands for that field of the
//! error, so you can compute with it:
//!
//! ```
//! # use zarnel::Error;
//! #[derive(Error, Debug)]
//! #[error("line {}, column {col}: {}", .line + 1, .msg.to_uppercase(), col = .column + 1)]
//! struct ParseError {
//!     line: usize,
//!     column: usize,
//!     msg: String,
//! }
//!
//! #[derive(Error, Debug)]
//! #[error("{} bytes left", .0 - .1)]
//! struct Short(usize, usize);
//!
//! let e = ParseError { line: 0, column: 4, msg: "eof".into() };
//! assert_eq!(e.to_string(), "line 1, column 5: EOF");
//! assert_eq!(Short(10, 4).to_string(), "6 bytes left");
//! ```
//!
//! ## Forwarding everything: `#[error(transparent)]`
//!
//! A type with exactly one field can hand both `Display` and `source()` to
//! that field, which is useful to hide an error's representation behind a
//! newtype or to wrap "anything else" in an enum:
//!
//! ```
//! # use zarnel::Error;
//! #[derive(Error, Debug)]
//! #[error(transparent)]
//! pub struct Opaque(#[from] std::io::Error);
//!
//! let e = Opaque::from(std::io::Error::new(std::io::ErrorKind::Other, "disk on fire"));
//! assert_eq!(e.to_string(), "disk on fire");
//! ```
//!
//! # The error chain: `#[source]` and fields named `source`
//!
//! `Error::source()` returns the field marked `#[source]`, or else a field
//! named `source`. Its type must implement `std::error::Error + 'static`;
//! `Box<dyn Error + Send + Sync>` and other trait objects work as well.
//! An `Option<_>` source returns `None` when absent.
//!
//! ```
//! # use zarnel::Error;
//! use std::error::Error as _;
//!
//! #[derive(Error, Debug)]
//! #[error("request failed")]
//! struct RequestError {
//!     #[source]
//!     cause: Box<dyn std::error::Error + Send + Sync>,
//! }
//!
//! #[derive(Error, Debug)]
//! #[error("job failed")]
//! struct JobError {
//!     source: Option<RequestError>, // named `source`: no attribute needed
//! }
//!
//! let inner = RequestError { cause: "timeout".into() };
//! let outer = JobError { source: Some(inner) };
//! let mut chain = vec![outer.to_string()];
//! let mut next = outer.source();
//! while let Some(e) = next {
//!     chain.push(e.to_string());
//!     next = e.source();
//! }
//! assert_eq!(chain, ["job failed", "request failed", "timeout"]);
//! assert!(JobError { source: None }.source().is_none());
//! ```
//!
//! # Conversions: `#[from]`
//!
//! `#[from]` on a field generates `impl From<FieldType> for YourError`, so
//! `?` converts for you. The field is also the source (a `#[from]` implies
//! `#[source]`). Apart from it, the struct or variant may only hold a
//! backtrace, which `From` captures. `#[from]` on an `Option<T>` field
//! converts from `T`.
//!
//! ```
//! # use zarnel::Error;
//! #[derive(Error, Debug)]
//! pub enum LoadError {
//!     #[error("cannot read the file")]
//!     Io(#[from] std::io::Error),
//!     #[error("not a number")]
//!     Parse {
//!         #[from]
//!         source: std::num::ParseIntError,
//!     },
//!     #[error("no value")]
//!     Missing(#[from] Option<std::fmt::Error>),
//! }
//!
//! fn load(text: &str) -> Result<i64, LoadError> {
//!     Ok(text.trim().parse::<i64>()?)
//! }
//!
//! assert!(matches!(load("x"), Err(LoadError::Parse { .. })));
//! assert!(matches!(LoadError::from(std::fmt::Error), LoadError::Missing(Some(_))));
//! ```
//!
//! # Backtraces: `#[backtrace]` and `Backtrace` fields
//!
//! A field of type `std::backtrace::Backtrace`, or any field marked
//! `#[backtrace]` that is not the source (an `Option<Backtrace>`, say), is
//! the error's backtrace. Such fields need Rust 1.65 or later, where
//! `std::backtrace` became stable. What the derive does with it depends on
//! the compiler.
//!
//! **On stable**, `From` captures it (`Backtrace::capture()`, which records
//! the frames when `RUST_BACKTRACE` or `RUST_LIB_BACKTRACE` is set) and
//! `Debug` shows it with the other fields. To reach it through a `dyn Error`,
//! give your type a method that returns it.
//!
//! ```
//! # // Before Rust 1.65 there is no stable Backtrace to show. The example
//! # // enables no feature, and builds as it is on nightly too.
//! # #[cfg(not(zarnel_std_backtrace))] fn main() {}
//! # #[cfg(zarnel_std_backtrace)] fn main() {
//! use std::backtrace::Backtrace;
//! use zarnel::Error;
//!
//! #[derive(Error, Debug)]
//! #[error("config unreadable")]
//! struct ConfigError {
//!     #[from]
//!     source: std::io::Error,
//!     backtrace: Backtrace, // captured by From
//! }
//!
//! let config = ConfigError::from(std::io::Error::new(std::io::ErrorKind::Other, "denied"));
//! println!("{config:?}"); // the frames, when RUST_BACKTRACE=1
//! # }
//! ```
//!
//! **On nightly** (or with `RUSTC_BOOTSTRAP=1`) the derive also implements
//! the unstable `Error::provide`: the backtrace is offered to
//! [`std::error::request_ref`] through any `&dyn Error`. When the error also
//! has a source, the source is asked first, so the backtrace captured
//! deepest in the chain is the one reported; `#[backtrace]` on the source
//! field forwards requests to it even when the error has no backtrace of its
//! own.
//!
//! The crate that derives needs no feature gate for it: a crate that builds
//! on stable builds unchanged on nightly (under `cargo +nightly miri test`
//! or `cargo fuzz`, say) and hands out its backtraces there, as the method
//! is written by a macro of this crate that may use the unstable API. Only
//! code that calls `request_ref` itself enables
//! `#![feature(error_generic_member_access)]`, as below.
//!
//! Which of the two applies is decided when zarnel is built: the build
//! scripts of `zarnel` and `zarnel-derive` compile a small probe with the
//! compiler at hand and the flags of the build.
//!
// The example runs where the feature is available to this crate's build.
#![cfg_attr(zarnel_provide, doc = "```")]
#![cfg_attr(not(zarnel_provide), doc = "```ignore")]
//! #![feature(error_generic_member_access)]
//! use std::backtrace::Backtrace;
//! use zarnel::Error;
//!
//! #[derive(Error, Debug)]
//! #[error("config unreadable")]
//! struct ConfigError {
//!     #[from]
//!     source: std::io::Error,
//!     backtrace: Backtrace, // captured by From, provided on request
//! }
//!
//! #[derive(Error, Debug)]
//! #[error("startup failed")]
//! struct StartupError {
//!     #[backtrace] // forward requests to the source's own backtrace
//!     source: ConfigError,
//! }
//!
//! let config = ConfigError::from(std::io::Error::new(std::io::ErrorKind::Other, "denied"));
//! let startup = StartupError { source: config };
//! let found = std::error::request_ref::<Backtrace>(&startup);
//! assert!(std::ptr::eq(found.unwrap(), &startup.source.backtrace));
//! ```
//!
//! # Enums
//!
//! Each variant carries its own `#[error("...")]`, with the variant's fields
//! in scope, or `#[error(transparent)]`:
//!
//! ```
//! # use zarnel::Error;
//! #[derive(Error, Debug)]
//! pub enum StorageError {
//!     #[error("disk full: {used} of {total} bytes")]
//!     Full { used: u64, total: u64 },
//!     #[error(transparent)]
//!     Other(#[from] std::io::Error),
//! }
//!
//! assert_eq!(StorageError::Full { used: 9, total: 10 }.to_string(), "disk full: 9 of 10 bytes");
//! ```
//!
//! An attribute on the enum itself is the message of every variant that has
//! none (then no variant may be transparent), or with
//! `#[error(transparent)]` on the enum, every variant forwards to its one
//! field:
//!
//! ```
//! # use zarnel::Error;
//! #[derive(Error, Debug)]
//! #[error("storage is {self:?}")]
//! pub enum Unavailable {
//!     Locked,
//!     #[error("read-only since {0}")]
//!     ReadOnly(u32),
//! }
//!
//! #[derive(Error, Debug)]
//! #[error(transparent)]
//! pub enum Either {
//!     Io(std::io::Error),
//!     Fmt(std::fmt::Error),
//! }
//!
//! assert_eq!(Unavailable::Locked.to_string(), "storage is Locked");
//! assert_eq!(Unavailable::ReadOnly(7).to_string(), "read-only since 7");
//! assert_eq!(Either::Fmt(std::fmt::Error).to_string(), "an error occurred when formatting an argument");
//! ```
//!
//! Two variants cannot both derive `From` for the same source type: the
//! conversion would be ambiguous.
//!
//! # Generic types
//!
//! Type parameters may appear in fields. The derive adds the bounds the
//! generated code needs to the impls, and only those: a `{0}` placeholder
//! asks `T: Display`, `{0:?}` asks `T: Debug`, a source asks
//! `T: ::core::error::Error + 'static` (`::std::error::Error` before Rust
//! 1.81). The type itself needs no bounds.
//!
//! ```
//! # use zarnel::Error;
//! #[derive(Error, Debug)]
//! pub enum Lookup<K, E> {
//!     #[error("no entry for {0:?}")]
//!     Missing(K),
//!     #[error("backend failed")]
//!     Backend(#[source] E),
//! }
//!
//! // K is only Debug here, not Display: that is all the message needs.
//! let e: Lookup<Vec<u8>, std::fmt::Error> = Lookup::Missing(vec![1, 2]);
//! assert_eq!(e.to_string(), "no entry for [1, 2]");
//! ```
//!
//! # When the derive reports an error
//!
//! A misplaced or malformed attribute is a compile error that points at the
//! attribute, field or variant at fault, for instance:
//!
//! ```text
//! error: duplicate #[source] attribute
//!  --> src/lib.rs:6:5
//!   |
//! 3 | #[derive(Error, Debug)]
//!   |          ----- in this derive macro expansion
//! ...
//! 6 |     #[source]
//!   |     ^^^^^^^^^
//!   |
//!   = note: this error originates in the derive macro `Error` (in Nightly builds, run with -Z macro-backtrace for more info)
//! ```
//!
//! The reference on [`derive(Error)`](derive@Error#compile-errors) lists
//! every message with its cause and fix. The derive reports the first
//! problem it meets and still emits placeholder `Error` and `Display` impls
//! and the `From` impls of its `#[from]` fields, so you see its one error
//! rather than a cascade of "trait not implemented" and "`?` couldn't
//! convert the error" errors elsewhere in your crate (the reference lists
//! the few cases it cannot cover).
//!
//! # Reporting an error: [`Report`]
//!
//! An error's `Debug` shows its fields, which is what a failing `main`
//! prints. [`Report`] prints the messages of the error and of each source
//! instead, and the backtrace where the chain hands one out:
//!
//! ```
//! use zarnel::{Error, Report};
//!
//! #[derive(Error, Debug)]
//! #[error("cannot start")]
//! struct StartError {
//!     #[from]
//!     source: std::num::ParseIntError,
//! }
//!
//! fn start(port: &str) -> Result<u16, Report<StartError>> {
//!     let port: u16 = port.parse().map_err(StartError::from)?;
//!     Ok(port)
//! }
//!
//! let report = start("http").unwrap_err();
//! assert_eq!(report.to_string(), "cannot start\n\nCaused by:\n    0: invalid digit found in string");
//! assert_eq!(format!("{report:#}"), "cannot start: invalid digit found in string");
//! ```
//!
//! `fn main() -> Result<(), Report<E>>` prints that text after `Error: `.
//!
//! # Requirements
//!
//! The derive's engine is C++: building it needs a C++20 compiler (g++ 11+,
//! clang 14+ with libstdc++ or libc++, MinGW-w64 g++; MSVC 2019 16.11+ and
//! clang-cl are expected to work but unverified) and Rust 1.63 or later
//! (1.81 without the `std` feature, see [`no_std`](#no_std)); backtrace
//! fields need Rust 1.65, where `std::backtrace` became stable.
//! The compiler is chosen as for other crates that build C or C++: `CXX`
//! (also `HOST_CXX`, `CXX_<triple>`; more words run as a command, as in
//! `CXX="ccache g++"`), `CXXFLAGS`, `AR` and `CXXSTDLIB`, plus
//! `ZARNEL_CXXFLAGS` for this crate alone. The derive runs inside rustc, so
//! under `cargo build --target` it is built with the host's compiler. The
//! README lists the platforms and how each is tested.
//!
//! Crates of every edition derive alike, and the tests build every shape of
//! the derive in editions 2015, 2018, 2021 and 2024 (2024 from Rust 1.85,
//! which introduced it), fields named `async`, `await`, `dyn`, `try` and
//! `gen` included wherever the edition lets them be names. Every path the
//! derive writes resolves as the derive's own code does, a compile error's
//! at your tokens too, so that in a 2015 crate as well `::core` is the
//! crate and not `crate::core`.
//!
//! # `no_std`
//!
//! From Rust 1.81, where `core::error::Error` is the trait that std
//! re-exports, the derive works in `#![no_std]` crates. Turn off this
//! crate's default feature `std`:
//!
//! ```toml
//! [dependencies]
//! zarnel = { version = "0.1", default-features = false }
//! ```
//!
//! ```
//! #![no_std]
//! # extern crate std; // a doc test is a program, which links std
//! use zarnel::Error;
//!
//! #[derive(Error, Debug)]
//! pub enum ParseError {
//!     #[error("bad input at {0}")]
//!     At(usize),
//!     #[error(transparent)]
//!     Format(#[from] core::fmt::Error),
//! }
//! # fn main() {}
//! ```
//!
//! Every attribute works there but backtraces, which are std's
//! (`::std::backtrace::Backtrace`); a `no_std` crate that links std with
//! `extern crate std;` may have them. The `std` feature adds what needs std:
//! `Path` and `PathBuf` fields shown through `.display()`, and handing
//! backtraces to `provide` on nightly.
//!
//! | compiler | with `std` (the default) | without `std` |
//! |---|---|---|
//! | Rust 1.63 to 1.80 | yes; backtrace fields from 1.65 | no: the build stops with "zarnel without its `std` feature needs Rust 1.81 or later" |
//! | Rust 1.81 and later | yes | yes, in `#![no_std]` crates |
//!
//! What the generated code names depends on the compiler alone, never on
//! the `std` feature: cargo features unify across a build, so another crate
//! that turns `std` on changes nothing in your derives.
//!
//! # The paths in the generated code
//!
//! Every path the derive writes is absolute, so no item of yours, a
//! `mod std`, a `mod core` or a `mod zarnel` beside the derive, can stand in
//! for what it names:
//!
//! - the error trait is `::core::error::Error` on Rust 1.81 and later and
//!   `::std::error::Error` before (the same trait: std re-exports it); the
//!   derive's build script tells the two apart by the compiler's version;
//! - `::core::fmt::Display`, `::core::fmt::Formatter`, `::core::option::Option`,
//!   `::core::convert::From` and the like, on every compiler;
//! - `::std::backtrace::Backtrace::capture()` in a `From` impl that fills a
//!   backtrace field;
//! - this crate's helpers as `::zarnel::__private::...`, so the crate that
//!   derives must see this crate as `zarnel` (next section); on nightly the
//!   `provide` method is the macro call `::zarnel::__private::provide! { ... }`,
//!   whose body hands a backtrace out with `::zarnel::__private::provide_ref`.
//!
//! # Re-exporting the derive, renaming the dependency
//!
//! The generated code names this crate's helpers by the path
//! `::zarnel::__private`, so the crate that derives must see this crate under
//! the name `zarnel`. A renamed dependency
//! (`errors = { package = "zarnel" }`), or a facade crate that re-exports
//! `zarnel::Error` to crates that do not depend on `zarnel` themselves, gets:
//!
//! ```text
//! error[E0433]: cannot find `zarnel` in the crate root
//!  --> src/lib.rs:3:10
//!   |
//! 3 | #[derive(Error, Debug)]
//!   |          ^^^^^ could not find `zarnel` in the list of imported crates
//! ```
//!
//! followed by "no method named `as_display`" and "`as_dyn_error`" errors
//! for the same reason. The fixes:
//!
//! - a renamed dependency: put `extern crate errors as zarnel;` at the
//!   crate root, which makes the name `zarnel` known everywhere in the crate
//!   (`::zarnel` included);
//! - behind a facade: add `zarnel` to the dependencies of each crate that
//!   derives (the same version as the facade's, so cargo builds it once).
//!
//! # Seeing the generated code: `zarnel-expand`
//!
//! The command-line expander runs the derive over source files without a
//! compiler and prints the impls it generates, or the compile errors it
//! reports, as rustc would show them. Install it from a checkout of this
//! repository with `cargo install --path rust/zarnel-expand` (it needs the
//! same C++ compiler). Given a crate's root file, it follows `mod name;`
//! declarations into the other files as rustc does:
//!
//! ```text
//! $ zarnel-expand src/lib.rs
//! // expanded as for rustc 1.95.0 (the rustc on PATH): ::core::error::Error, no provide methods
//!
//! // src/lib.rs: 1 deriving item
//! // expansion of ReadError (src/lib.rs:4)
//! impl ::core::error::Error for ReadError { ... }
//! impl ::core::fmt::Display for ReadError { ... }
//!
//! // src/net.rs: no deriving items
//! ```
//!
//! A derive named through a `use` of the same file
//! (`use zarnel::Error as ThisErr;` then `#[derive(ThisErr)]`) is expanded
//! too. Items are read at the top level and in inline modules; one that
//! derives inside a function body, a macro call or another block is not
//! expanded, and a note after the file's header names it
//! (`// src/lib.rs:12: Local derives Error inside a function body: not expanded`),
//! so the count never leaves an item out unsaid.
//!
//! `zarnel-expand --help` lists its options: one line of tokens per item
//! (`--plain`), rustc's short diagnostics (`--message-format=short`), the
//! token listing of a file (`--tokens`). It expands as the `rustc` on PATH
//! would have the derive expand, `provide` methods and paths alike, and says
//! so on its first line; `--provide` or `--no-provide` (what nightly or
//! stable gets for backtrace fields) and `--paths=core` or `--paths=std`
//! (Rust 1.81 and later, or older) choose instead.

#![no_std]
#![cfg_attr(zarnel_provide, feature(error_generic_member_access, allow_internal_unstable))]
#![cfg_attr(zarnel_provide, allow(internal_features))]

#[cfg(feature = "std")]
extern crate std;

#[cfg(not(any(feature = "std", zarnel_core_error)))]
compile_error!(
    "zarnel without its `std` feature needs Rust 1.81 or later, which has `core::error::Error`; \
     on an older compiler keep the default features"
);

pub use zarnel_derive::Error;

#[cfg(any(feature = "std", zarnel_core_error))]
mod report;
#[cfg(any(feature = "std", zarnel_core_error))]
pub use report::Report;

#[doc = include_str!("migrating.md")]
pub mod migrating {}

// The package's README example runs with the doc tests.
#[cfg(doctest)]
#[doc = include_str!("../README.md")]
pub struct ReadmeExample;

// Without either, the error above is the only one.
#[cfg(any(feature = "std", zarnel_core_error))]
#[doc(hidden)]
#[path = "private.rs"]
pub mod __private;
