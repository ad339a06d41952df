//! Backtrace forwarding needs `Error::provide`, an unstable API: this test
//! builds and runs fixtures/backtrace as its own crate with RUSTC_BOOTSTRAP=1
//! and the feature on, wherever the toolchain accepts that.

use std::path::PathBuf;

use zarnel_tests::rustc_accepts_provide;

#[test]
fn backtraces_are_provided() {
    let work = PathBuf::from(env!("CARGO_TARGET_TMPDIR")).join("provide");
    std::fs::create_dir_all(&work).unwrap();
    if !rustc_accepts_provide(&work) {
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
    if !rustc_accepts_provide(&work) {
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
