//! A `no_std` crate derives every shape but backtraces against zarnel
//! without its `std` feature (fixtures/no_std); a program with std checks
//! what its impls do. From Rust 1.81 nothing in the crate links std; before,
//! the runtime does whatever its features say, and the generated code
//! reaches std's error trait through it.

use std::path::PathBuf;

#[test]
fn a_no_std_crate_derives() {
    let work = PathBuf::from(env!("CARGO_TARGET_TMPDIR")).join("no_std");
    let out =
        zarnel_tests::run_checked_fixture(&work, "no_std", "default-features = false", zarnel_tests::Compiler::Stable)
            .unwrap_or_else(|e| panic!("{e}"));
    assert!(out.contains("no_std: all checks passed"), "{out}");
}
