//! zarnel under another name, as `errs = { package = "zarnel" }` gives it:
//! rustc is told `--extern errs=...`, as cargo tells it. Each fixture is
//! built and run as a program: fixtures/renamed/attribute.rs names the
//! runtime with `#[error(crate = path)]`, extern_crate.rs gives the crate
//! its name back with `extern crate errs as zarnel;`.

use std::path::PathBuf;
use std::process::Command;

use zarnel_tests::{deps_dir, zarnel_rlib};

fn build_and_run(name: &str) {
    let fixture = PathBuf::from(env!("CARGO_MANIFEST_DIR")).join("fixtures/renamed").join(format!("{name}.rs"));
    let out = PathBuf::from(env!("CARGO_TARGET_TMPDIR")).join("renamed");
    std::fs::create_dir_all(&out).unwrap();
    let deps = deps_dir();
    let exe = out.join(format!("{name}{}", std::env::consts::EXE_SUFFIX));
    let rustc = std::env::var_os("RUSTC").unwrap_or_else(|| "rustc".into());
    let mut build = Command::new(rustc);
    build
        .args(["--edition=2021", "--crate-type=bin", "--crate-name", name])
        .arg("--extern")
        .arg(format!("errs={}", zarnel_rlib(&deps).display()))
        .arg("-L")
        .arg(format!("dependency={}", deps.display()))
        .arg("-o")
        .arg(&exe)
        .arg(&fixture)
        .env_remove("RUSTFLAGS");
    zarnel_tests::run(&mut build, &format!("building {name}.rs")).unwrap_or_else(|e| panic!("{e}"));
    let stdout =
        zarnel_tests::run(&mut Command::new(&exe), &format!("running {name}")).unwrap_or_else(|e| panic!("{e}"));
    assert!(stdout.contains("renamed: all checks passed"), "{stdout}");
}

#[test]
fn crate_path_attribute() {
    build_and_run("attribute");
}

#[test]
fn extern_crate_under_the_name_zarnel() {
    build_and_run("extern_crate");
}
