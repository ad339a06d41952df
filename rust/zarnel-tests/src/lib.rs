//! End-to-end tests of `#[derive(zarnel::Error)]`: run-pass tests under
//! `tests/`, compile-fail cases under `ui/` with their expected diagnostics.

use std::fs;
use std::path::{Path, PathBuf};
use std::process::{Command, Output};

/// The directory of the running test binary, where cargo also puts the
/// rlibs and the proc-macro library of its dependencies: what the tests
/// that drive rustc themselves pass as `-L dependency=`.
pub fn deps_dir() -> PathBuf {
    let exe = std::env::current_exe().expect("current_exe");
    exe.parent().expect("deps dir").to_path_buf()
}

/// The zarnel rlib: the newest, since cargo has just built or checked the
/// one the tests depend on (older ones linger from other configurations).
pub fn zarnel_rlib(deps: &Path) -> PathBuf {
    let mut found: Vec<(std::time::SystemTime, PathBuf)> = fs::read_dir(deps)
        .expect("read deps dir")
        .filter_map(|e| e.ok())
        .map(|e| e.path())
        .filter(|p| {
            let name = p.file_name().and_then(|n| n.to_str()).unwrap_or("");
            name.starts_with("libzarnel-") && name.ends_with(".rlib")
        })
        .filter_map(|p| Some((fs::metadata(&p).ok()?.modified().ok()?, p)))
        .collect();
    found.sort();
    found.pop().map(|(_, p)| p).expect("no libzarnel-*.rlib next to the test binary")
}

/// The compiler the tests drive: cargo's `RUSTC`, else the `rustc` on PATH.
pub fn rustc() -> std::ffi::OsString {
    std::env::var_os("RUSTC").unwrap_or_else(|| "rustc".into())
}

/// `N` of the compiler's `1.N.P`.
pub fn rustc_minor() -> Option<u32> {
    let out = Command::new(rustc()).arg("-vV").output().ok()?;
    let text = String::from_utf8(out.stdout).ok()?;
    let release = text.lines().find_map(|l| l.strip_prefix("release: "))?;
    release.split('.').nth(1)?.parse().ok()
}

/// A failed command's status and output, for a test's panic message.
pub fn failure(what: &str, out: &Output) -> String {
    format!(
        "{what} failed ({})\n--- stdout:\n{}--- stderr:\n{}",
        out.status,
        String::from_utf8_lossy(&out.stdout),
        String::from_utf8_lossy(&out.stderr)
    )
}

/// Runs a command to its end: its standard output, or why it failed.
pub fn run(cmd: &mut Command, what: &str) -> Result<String, String> {
    let out = cmd.output().map_err(|e| format!("{what}: cannot run: {e}"))?;
    if !out.status.success() {
        return Err(failure(what, &out));
    }
    String::from_utf8(out.stdout).map_err(|_| format!("{what}: output is not UTF-8"))
}

/// Builds and runs fixtures/backtrace as a crate of its own under `work`,
/// with `--features provide` when `provide` is set (and RUSTC_BOOTSTRAP=1,
/// which the feature needs off nightly), else with RUSTC_BOOTSTRAP cleared:
/// the compiler as stable users have it. Panics unless the program passes.
pub fn run_backtrace_fixture(work: &Path, provide: bool) {
    let manifest = Path::new(env!("CARGO_MANIFEST_DIR"));
    let krate = work.join("crate");
    fs::create_dir_all(krate.join("src")).unwrap();
    let zarnel = manifest.parent().unwrap().join("zarnel");
    let toml = format!(
        "[package]\nname = \"zarnel-backtrace-check\"\nversion = \"0.0.0\"\nedition = \"2021\"\npublish = false\n\n\
         [features]\nprovide = []\n\n[dependencies]\nzarnel = {{ path = {:?} }}\n\n[workspace]\n",
        zarnel.display().to_string()
    );
    fs::write(krate.join("Cargo.toml"), toml).unwrap();
    fs::copy(manifest.join("fixtures/backtrace/main.rs"), krate.join("src/main.rs")).unwrap();

    let cargo = std::env::var_os("CARGO").unwrap_or_else(|| "cargo".into());
    let mut cmd = Command::new(cargo);
    cmd.args(["run", "--offline", "--quiet", "--manifest-path"])
        .arg(krate.join("Cargo.toml"))
        .env("CARGO_TARGET_DIR", work.join("target"))
        .env("RUST_LIB_BACKTRACE", "1");
    if provide {
        cmd.args(["--features", "provide"]).env("RUSTC_BOOTSTRAP", "1");
    } else {
        cmd.env_remove("RUSTC_BOOTSTRAP");
    }
    let output = cmd.output().expect("run cargo");
    let stdout = String::from_utf8_lossy(&output.stdout);
    assert!(output.status.success(), "{}", failure("the backtrace fixture", &output));
    assert!(stdout.contains("backtrace: all checks passed"), "{stdout}");
}

/// The compiler a fixture crate is built with.
#[derive(Clone, Copy, Debug)]
pub enum Compiler {
    /// The one the tests run with, RUSTC_BOOTSTRAP cleared: as stable users
    /// have it.
    Stable,
    /// The same with RUSTC_BOOTSTRAP=1, which makes it accept feature gates
    /// as a nightly does.
    Bootstrap,
    /// rustup's nightly toolchain (`rustup run nightly cargo`).
    Nightly,
}

/// Whether the compiler takes the `Error::provide` feature gate with
/// RUSTC_BOOTSTRAP=1 (a probe compiled in `dir`).
pub fn rustc_accepts_provide(dir: &Path) -> bool {
    let probe = dir.join("probe.rs");
    fs::write(
        &probe,
        "#![feature(error_generic_member_access)]\n\
         pub fn f(e: &dyn std::error::Error) -> bool { std::error::request_ref::<u8>(e).is_some() }\n",
    )
    .unwrap();
    Command::new(rustc())
        .env("RUSTC_BOOTSTRAP", "1")
        .args(["--edition=2021", "--crate-type=lib", "--emit=metadata", "--out-dir"])
        .arg(dir)
        .arg(&probe)
        .output()
        .map_or(false, |o| o.status.success())
}

/// Whether rustup has a nightly toolchain to run.
pub fn has_nightly() -> bool {
    Command::new("rustup").args(["run", "nightly", "rustc", "-V"]).output().map_or(false, |o| o.status.success())
}

/// Builds fixtures/NAME as a package of its own under `work`: lib.rs is the
/// library `checked`, depending on zarnel as
/// `zarnel = { path = "...", ZARNEL }`, and main.rs a program that uses the
/// library alone. Runs the program: its standard output, or why it failed.
pub fn run_checked_fixture(work: &Path, name: &str, zarnel: &str, compiler: Compiler) -> Result<String, String> {
    let manifest = Path::new(env!("CARGO_MANIFEST_DIR"));
    let fixture = manifest.join("fixtures").join(name);
    let krate = work.join("crate");
    fs::create_dir_all(&krate).unwrap();
    let runtime = manifest.parent().unwrap().join("zarnel");
    let toml = format!(
        "[package]\nname = \"checked\"\nversion = \"0.0.0\"\nedition = \"2021\"\npublish = false\n\n\
         [lib]\npath = {:?}\n\n[[bin]]\nname = \"check\"\npath = {:?}\n\n\
         [dependencies]\nzarnel = {{ path = {:?}{} }}\n\n[workspace]\n",
        fixture.join("lib.rs").display().to_string(),
        fixture.join("main.rs").display().to_string(),
        runtime.display().to_string(),
        if zarnel.is_empty() { String::new() } else { format!(", {zarnel}") }
    );
    fs::write(krate.join("Cargo.toml"), toml).unwrap();
    let mut cmd = match compiler {
        Compiler::Nightly => {
            let mut cmd = Command::new("rustup");
            cmd.args(["run", "nightly", "cargo"]).env_remove("RUSTC").env_remove("RUSTDOC");
            cmd
        }
        _ => Command::new(std::env::var_os("CARGO").unwrap_or_else(|| "cargo".into())),
    };
    cmd.args(["run", "--offline", "--quiet", "--bin", "check", "--manifest-path"])
        .arg(krate.join("Cargo.toml"))
        .env("CARGO_TARGET_DIR", work.join("target"))
        .env("RUST_LIB_BACKTRACE", "1");
    match compiler {
        Compiler::Bootstrap => cmd.env("RUSTC_BOOTSTRAP", "1"),
        _ => cmd.env_remove("RUSTC_BOOTSTRAP"),
    };
    run(&mut cmd, &format!("the {name} fixture ({compiler:?})"))
}
