//! Backtrace fields on a stable compiler, which has `std::backtrace` but not
//! `Error::provide`: this test builds and runs fixtures/backtrace as its own
//! crate with RUSTC_BOOTSTRAP cleared, as the compiler is for users. The
//! derive then writes no `provide`; From still captures the backtrace and
//! Debug shows it. tests/provide.rs covers compilers with `provide`.

use std::path::{Path, PathBuf};
use std::process::Command;

/// Whether rustc, as the fixture's build sees it, compiles `source`.
fn compiles(dir: &Path, name: &str, source: &str) -> bool {
    let probe = dir.join(format!("{name}.rs"));
    std::fs::write(&probe, source).unwrap();
    let rustc = std::env::var_os("RUSTC").unwrap_or_else(|| "rustc".into());
    Command::new(rustc)
        .env_remove("RUSTC_BOOTSTRAP")
        .args(["--edition=2021", "--crate-type=lib", "--emit=metadata", "--out-dir"])
        .arg(dir)
        .arg(&probe)
        .output()
        .map(|o| o.status.success())
        .unwrap_or(false)
}

#[test]
fn backtrace_fields_without_provide() {
    let work = PathBuf::from(env!("CARGO_TARGET_TMPDIR")).join("backtrace");
    std::fs::create_dir_all(&work).unwrap();
    if !compiles(&work, "has_backtrace", "pub use std::backtrace::Backtrace;\n") {
        eprintln!("backtrace: skipped: this compiler has no std::backtrace (Rust 1.65 added it)");
        return;
    }
    let provide = "#![feature(error_generic_member_access)]\n\
                   pub fn f(e: &dyn std::error::Error) -> bool { std::error::request_ref::<u8>(e).is_some() }\n";
    if compiles(&work, "has_provide", provide) {
        eprintln!("backtrace: skipped: this compiler has Error::provide (tests/provide.rs covers it)");
        return;
    }
    zarnel_tests::run_backtrace_fixture(&work, false);
}
