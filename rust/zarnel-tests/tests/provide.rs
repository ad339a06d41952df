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
