//! Backtrace forwarding needs `Error::provide`, an unstable API: this test
//! builds and runs fixtures/provide as its own crate with RUSTC_BOOTSTRAP=1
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
    let manifest = Path::new(env!("CARGO_MANIFEST_DIR"));
    let work = PathBuf::from(env!("CARGO_TARGET_TMPDIR")).join("provide");
    let krate = work.join("crate");
    std::fs::create_dir_all(krate.join("src")).unwrap();
    if !rustc_accepts_the_feature(&work) {
        eprintln!("skipped: this toolchain refuses error_generic_member_access even with RUSTC_BOOTSTRAP=1");
        return;
    }
    let zarnel = manifest.parent().unwrap().join("zarnel");
    let toml = format!(
        "[package]\nname = \"zarnel-provide-check\"\nversion = \"0.0.0\"\nedition = \"2021\"\npublish = false\n\n\
         [dependencies]\nzarnel = {{ path = {:?} }}\n\n[workspace]\n",
        zarnel.display().to_string()
    );
    std::fs::write(krate.join("Cargo.toml"), toml).unwrap();
    std::fs::copy(manifest.join("fixtures/provide/main.rs"), krate.join("src/main.rs")).unwrap();

    let cargo = std::env::var_os("CARGO").unwrap_or_else(|| "cargo".into());
    let output = Command::new(cargo)
        .args(["run", "--offline", "--quiet", "--manifest-path"])
        .arg(krate.join("Cargo.toml"))
        .env("RUSTC_BOOTSTRAP", "1")
        .env("CARGO_TARGET_DIR", work.join("target"))
        .env("RUST_BACKTRACE", "1")
        .output()
        .expect("run cargo");
    let stdout = String::from_utf8_lossy(&output.stdout);
    let stderr = String::from_utf8_lossy(&output.stderr);
    assert!(output.status.success(), "the provide fixture failed:\n{stdout}\n{stderr}");
    assert!(stdout.contains("provide: all checks passed"), "{stdout}");
}
