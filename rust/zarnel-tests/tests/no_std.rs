//! A `no_std` crate derives every shape but backtraces against zarnel
//! without its `std` feature (fixtures/no_std), on a compiler that has
//! `core::error::Error` (1.81 on); a program with std checks what its
//! impls do.

use std::path::PathBuf;
use std::process::Command;

/// `N` of the compiler's `1.N.P`.
fn rustc_minor() -> Option<u32> {
    let rustc = std::env::var_os("RUSTC").unwrap_or_else(|| "rustc".into());
    let out = Command::new(rustc).arg("-vV").output().ok()?;
    let text = String::from_utf8(out.stdout).ok()?;
    let release = text.lines().find_map(|l| l.strip_prefix("release: "))?;
    release.split('.').nth(1)?.parse().ok()
}

#[test]
fn a_no_std_crate_derives() {
    if rustc_minor().map_or(true, |minor| minor < 81) {
        eprintln!("no_std: skipped: this compiler has no core::error::Error (Rust 1.81 added it)");
        return;
    }
    let work = PathBuf::from(env!("CARGO_TARGET_TMPDIR")).join("no_std");
    let out = zarnel_tests::run_checked_fixture(&work, "no_std", "default-features = false", zarnel_tests::Compiler::Stable)
        .unwrap_or_else(|e| panic!("{e}"));
    assert!(out.contains("no_std: all checks passed"), "{out}");
}
