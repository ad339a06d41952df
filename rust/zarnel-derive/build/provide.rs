//! What the compiler offers the generated code: whether
//! `std::error::Error::provide` can be used (it exists only behind the
//! unstable `error_generic_member_access` feature, which needs a nightly
//! compiler or RUSTC_BOOTSTRAP), and whether `core::error::Error` exists
//! (Rust 1.81 on).
//!
//! The runtime crate and the derive both ask, with this one file (the
//! runtime's `build/provide.rs` is a link to it, and packaging copies what
//! a link points at), so they cannot disagree: the runtime then defines its
//! `provide!` macro and `ZarnelProvide` helper and the derive writes
//! `provide` methods that use them, or neither does; and the derive names
//! `core::error::Error` exactly where the runtime implements its helpers
//! for it. Each build script includes it with
//! `#[path = "build/provide.rs"] mod provide;` and calls `emit`.

use std::env;
use std::ffi::OsString;
use std::fs;
use std::path::PathBuf;
use std::process::{Command, Stdio};

/// The cfg set on the crate when `provide` compiles.
pub const CFG: &str = "zarnel_provide";

// What the runtime builds on: the API itself, and a macro allowed to write
// `provide` methods into crates that do not enable the feature.
const PROBE: &str = r#"
#![feature(error_generic_member_access, allow_internal_unstable)]
#![allow(internal_features)]
#![no_std]
extern crate std;
use std::error::{Error, Request};
pub fn forward<'a>(error: &'a (dyn Error + 'static), request: &mut Request<'a>) {
    error.provide(request);
}
pub fn ask(error: &dyn Error) -> Option<&std::backtrace::Backtrace> {
    std::error::request_ref::<std::backtrace::Backtrace>(error)
}
#[allow_internal_unstable(error_generic_member_access)]
#[macro_export]
macro_rules! provide {
    ($self:ident, $request:ident) => {
        fn provide<'r>(&'r $self, $request: &mut ::core::error::Request<'r>) {}
    };
}
"#;

/// The cfg set when `std::backtrace::Backtrace` is stable (Rust 1.65 on):
/// the doc examples with backtrace fields run only where it is.
pub const BACKTRACE_CFG: &str = "zarnel_std_backtrace";

/// The cfg set when `core::error::Error` exists (Rust 1.81 on). Told by the
/// version alone: the trait is stable there, so no probe is compiled.
pub const CORE_ERROR_CFG: &str = "zarnel_core_error";

/// Sets `cfg(zarnel_provide)` on the crate being built when the compiler
/// building it accepts `Error::provide`, `cfg(zarnel_std_backtrace)` when it
/// has a stable `Backtrace` and `cfg(zarnel_core_error)` when it has
/// `core::error::Error`; declares them with `more`, the cfgs the build
/// script sets itself. Returns the compiler's minor version, if known.
pub fn emit(more: &[&str]) -> Option<u32> {
    println!("cargo:rerun-if-changed=build/provide.rs");
    println!("cargo:rerun-if-env-changed=RUSTC_BOOTSTRAP");
    let release = rustc_release();
    let minor = release.as_deref().and_then(minor_version);
    let mut cfgs = vec![CFG, BACKTRACE_CFG, CORE_ERROR_CFG];
    cfgs.extend_from_slice(more);
    declare_cfgs(minor, &cfgs);
    // A stable or beta compiler refuses every feature gate unless
    // RUSTC_BOOTSTRAP says otherwise: no need to compile the probe, which
    // would otherwise sit beside the engine's compile on every cold build.
    let may_have_features = match &release {
        Some(r) => r.contains("-nightly") || r.contains("-dev"),
        None => true,
    } || matches!(env::var_os("RUSTC_BOOTSTRAP"), Some(v) if !v.is_empty());
    if may_have_features && provide_compiles() {
        println!("cargo:rustc-cfg={}", CFG);
    }
    if matches!(minor, Some(minor) if minor >= 65) {
        println!("cargo:rustc-cfg={}", BACKTRACE_CFG);
    }
    if matches!(minor, Some(minor) if minor >= 81) {
        println!("cargo:rustc-cfg={}", CORE_ERROR_CFG);
    }
    minor
}

/// `N` of a release `1.N.P[-channel]`.
pub fn minor_version(release: &str) -> Option<u32> {
    let mut parts = release.split('.');
    parts.next();
    parts.next()?.parse().ok()
}

/// Declares the cfgs a build script may set, for rustc's check of cfg
/// names, given rustc's minor version. Both ends must be 1.80 or later:
/// cargo reads the declarations and hands them to rustc, which checks with
/// them. An older cargo warns about each line ("requires -Zcheck-cfg=output
/// flag") whatever rustc it drives (Debian's cargo 1.65 with rustup's
/// rustc, say), so it gets none; it is asked only where rustc would
/// take them, which spares an older rustc's builds the run.
pub fn declare_cfgs(minor: Option<u32>, cfgs: &[&str]) {
    if matches!(minor, Some(minor) if minor >= 80) && matches!(cargo_minor(), Some(minor) if minor >= 80) {
        for cfg in cfgs {
            println!("cargo:rustc-check-cfg=cfg({})", cfg);
        }
    }
}

/// `N` of the cargo running the build script, from `$CARGO -V`
/// (`cargo 1.N.P ...`; some 6 ms, less than `-vV`, which looks at the
/// system too). Unknown where it cannot be asked: the declarations are
/// then left out, which costs nothing visible (a registry crate's lints
/// are capped), where an old cargo would warn about each.
pub fn cargo_minor() -> Option<u32> {
    minor_version(&version_line(env::var_os("CARGO")?, "-V", "cargo ")?)
}

/// The compiler's version, from `rustc -vV`'s `release: 1.N.P[-channel]`.
pub fn rustc_release() -> Option<String> {
    version_line(rustc(), "-vV", "release: ")
}

/// What follows `prefix` on the line of `program ARG`'s output that starts
/// with it.
fn version_line(program: OsString, arg: &str, prefix: &str) -> Option<String> {
    let output = Command::new(program).arg(arg).stdin(Stdio::null()).stderr(Stdio::null()).output().ok()?;
    let text = String::from_utf8(output.stdout).ok()?;
    for line in text.lines() {
        if let Some(rest) = line.strip_prefix(prefix) {
            return Some(rest.to_string());
        }
    }
    None
}

/// The compiler cargo builds with.
fn rustc() -> OsString {
    match env::var_os("RUSTC") {
        Some(rustc) => rustc,
        None => "rustc".into(),
    }
}

/// Compiles a small crate that uses the feature, with the compiler and the
/// flags of the real build.
pub fn provide_compiles() -> bool {
    let out = match env::var_os("OUT_DIR") {
        Some(dir) => PathBuf::from(dir),
        None => return false,
    };
    let probe = out.join("provide_probe.rs");
    if fs::write(&probe, PROBE).is_err() {
        return false;
    }
    let rustc = rustc();
    // A wrapper (a cache, a linter driver) runs rustc as its first argument.
    let mut cmd = match env::var_os("RUSTC_WRAPPER") {
        Some(wrapper) if !wrapper.is_empty() => {
            let mut c = Command::new(wrapper);
            c.arg(&rustc);
            c
        }
        _ => Command::new(&rustc),
    };
    for arg in &["--edition=2021", "--crate-name=zarnel_provide_probe", "--crate-type=lib", "--emit=metadata"] {
        cmd.arg(arg);
    }
    cmd.arg("--out-dir").arg(&out).arg(&probe).stdin(Stdio::null()).stdout(Stdio::null()).stderr(Stdio::null());
    if let Ok(target) = env::var("TARGET") {
        cmd.arg("--target").arg(target);
    }
    // The flags the real build gets, so a probe cannot pass where the crate
    // itself would be refused the feature.
    if let Ok(flags) = env::var("CARGO_ENCODED_RUSTFLAGS") {
        for flag in flags.split('\x1f') {
            if !flag.is_empty() {
                cmd.arg(flag);
            }
        }
    }
    match cmd.status() {
        Ok(status) => status.success(),
        Err(_) => false,
    }
}
