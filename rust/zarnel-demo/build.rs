//! Turns on the backtrace examples where `Error::provide` is available
//! (nightly, or RUSTC_BOOTSTRAP=1): the same check the zarnel crate makes.

use std::process::{Command, Stdio};

fn main() {
    println!("cargo:rerun-if-changed=build.rs");
    println!("cargo:rerun-if-env-changed=RUSTC_BOOTSTRAP");
    println!("cargo:rustc-check-cfg=cfg(demo_backtrace)");
    let out = std::env::var("OUT_DIR").unwrap();
    let probe = format!("{out}/probe.rs");
    std::fs::write(
        &probe,
        "#![feature(error_generic_member_access)]\n\
         pub fn f<'a>(e: &'a dyn std::error::Error, r: &mut std::error::Request<'a>) { e.provide(r) }\n",
    )
    .unwrap();
    let rustc = std::env::var("RUSTC").unwrap_or_else(|_| "rustc".into());
    let ok = Command::new(rustc)
        .args(["--edition=2021", "--crate-type=lib", "--emit=metadata", "--out-dir", &out, &probe])
        .stderr(Stdio::null())
        .status()
        .map_or(false, |s| s.success());
    if ok {
        println!("cargo:rustc-cfg=demo_backtrace");
    }
}
