//! A `no_std` crate derives every shape but backtraces against zarnel
//! without its `std` feature (fixtures/no_std), on a compiler that has
//! `core::error::Error` (1.81 on); a program with std checks what its
//! impls do.

use std::path::PathBuf;

#[test]
fn a_no_std_crate_derives() {
    if zarnel_tests::rustc_minor().map_or(true, |minor| minor < 81) {
        eprintln!("no_std: skipped: this compiler has no core::error::Error (Rust 1.81 added it)");
        return;
    }
    let work = PathBuf::from(env!("CARGO_TARGET_TMPDIR")).join("no_std");
    let out = zarnel_tests::run_checked_fixture(&work, "no_std", "default-features = false", zarnel_tests::Compiler::Stable)
        .unwrap_or_else(|e| panic!("{e}"));
    assert!(out.contains("no_std: all checks passed"), "{out}");
}
