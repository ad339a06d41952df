//! Detects whether `std::error::Error::provide` can be used: it exists only
//! behind the unstable `error_generic_member_access` feature, which needs a
//! nightly compiler or RUSTC_BOOTSTRAP. On stable the crate builds without
//! it, and only backtrace forwarding is unavailable.

use std::env;
use std::ffi::OsString;
use std::fs;
use std::path::PathBuf;
use std::process::{Command, Stdio};

const PROBE: &str = r#"
#![feature(error_generic_member_access)]
#![no_std]
extern crate std;
use std::error::{Error, Request};
pub fn forward<'a>(error: &'a (dyn Error + 'static), request: &mut Request<'a>) {
    error.provide(request);
}
pub fn ask(error: &dyn Error) -> Option<&std::backtrace::Backtrace> {
    std::error::request_ref::<std::backtrace::Backtrace>(error)
}
"#;

fn main() {
    println!("cargo:rerun-if-changed=build.rs");
    println!("cargo:rerun-if-env-changed=RUSTC_BOOTSTRAP");
    println!("cargo:rustc-check-cfg=cfg(zarnel_provide)");
    if provide_compiles() {
        println!("cargo:rustc-cfg=zarnel_provide");
    }
}

fn provide_compiles() -> bool {
    let out = match env::var_os("OUT_DIR") {
        Some(dir) => PathBuf::from(dir),
        None => return false,
    };
    let probe = out.join("provide_probe.rs");
    if fs::write(&probe, PROBE).is_err() {
        return false;
    }
    let rustc: OsString = env::var_os("RUSTC").unwrap_or_else(|| "rustc".into());
    // A wrapper (a cache, a linter driver) runs rustc as its first argument.
    let mut cmd = match env::var_os("RUSTC_WRAPPER").filter(|w| !w.is_empty()) {
        Some(wrapper) => {
            let mut c = Command::new(wrapper);
            c.arg(&rustc);
            c
        }
        None => Command::new(&rustc),
    };
    cmd.args(["--edition=2021", "--crate-name=zarnel_provide_probe", "--crate-type=lib", "--emit=metadata"])
        .arg("--out-dir")
        .arg(&out)
        .arg(&probe)
        .stdin(Stdio::null())
        .stdout(Stdio::null())
        .stderr(Stdio::null());
    if let Ok(target) = env::var("TARGET") {
        cmd.arg("--target").arg(target);
    }
    // The flags the real build gets, so a probe cannot pass where the crate
    // itself would be refused the feature.
    if let Ok(flags) = env::var("CARGO_ENCODED_RUSTFLAGS") {
        cmd.args(flags.split('\x1f').filter(|f| !f.is_empty()));
    }
    cmd.status().map(|s| s.success()).unwrap_or(false)
}
