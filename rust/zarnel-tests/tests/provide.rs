//! Backtrace forwarding needs `Error::provide`, an unstable API: this test
//! builds and runs fixtures/backtrace as its own crate with RUSTC_BOOTSTRAP=1
//! and the feature on, wherever the toolchain accepts that.

use std::path::{Path, PathBuf};
use std::process::Command;

fn rustc_accepts_the_feature(dir: &Path) -> bool {
    let probe = dir.join("probe.rs");
    std::fs::write(
        &probe,
        "#![feature(error_generic_member_access)]\n\
         pub fn f(e: &dyn std::error::Error) -> bool { std::error::request_ref::<u8>(e).is_some() }\n",
    )
    .unwrap();
    let rustc = std::env::var_os("RUSTC").unwrap_or_else(|| "rustc".into());
    Command::new(rustc)
        .env("RUSTC_BOOTSTRAP", "1")
        .args(["--edition=2021", "--crate-type=lib", "--emit=metadata", "--out-dir"])
        .arg(dir)
        .arg(&probe)
        .output()
        .map_or(false, |o| o.status.success())
}

#[test]
fn backtraces_are_provided() {
    let work = PathBuf::from(env!("CARGO_TARGET_TMPDIR")).join("provide");
    std::fs::create_dir_all(&work).unwrap();
    if !rustc_accepts_the_feature(&work) {
        eprintln!("skipped: this toolchain refuses error_generic_member_access even with RUSTC_BOOTSTRAP=1");
        return;
    }
    zarnel_tests::run_backtrace_fixture(&work, true);
}

/// A library that enables no feature builds on a compiler with `provide`
/// as it does on stable, and still hands out its backtraces: the program
/// beside it, which enables the feature, asks for them. With
/// RUSTC_BOOTSTRAP=1 on this toolchain, and on rustup's nightly where
/// there is one.
#[test]
fn a_crate_without_the_feature_gate_provides() {
    let work = PathBuf::from(env!("CARGO_TARGET_TMPDIR")).join("nightly");
    std::fs::create_dir_all(&work).unwrap();
    if !rustc_accepts_the_feature(&work) {
        eprintln!("skipped: this toolchain refuses error_generic_member_access even with RUSTC_BOOTSTRAP=1");
        return;
    }
    let mut compilers = vec![zarnel_tests::Compiler::Bootstrap];
    if zarnel_tests::has_nightly() {
        compilers.push(zarnel_tests::Compiler::Nightly);
    } else {
        eprintln!("nightly: rustup has no nightly toolchain; RUSTC_BOOTSTRAP=1 only");
    }
    for compiler in compilers {
        let dir = work.join(format!("{compiler:?}"));
        let out = zarnel_tests::run_checked_fixture(&dir, "nightly", "", compiler).unwrap_or_else(|e| panic!("{e}"));
        assert!(out.contains("nightly: all checks passed"), "{out}");
    }
}
