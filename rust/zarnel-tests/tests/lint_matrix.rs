//! The generated code is silent under clippy's `pedantic`, `nursery` and
//! `cargo` groups and the allow-by-default rustc lints that strict crates
//! deny, all as errors: fixtures/lints is built as its own crate with
//! `cargo clippy -- -D warnings`, once as is (no `provide` methods, as on
//! stable) and, where the toolchain accepts RUSTC_BOOTSTRAP, once with the
//! unstable feature on, so that `provide` methods are checked too.

use std::path::{Path, PathBuf};
use std::process::Command;

fn cargo() -> Command {
    Command::new(std::env::var_os("CARGO").unwrap_or_else(|| "cargo".into()))
}

/// The fixture as a crate of its own, with the metadata `clippy::cargo`
/// asks of a package.
fn fixture_crate(work: &Path) -> PathBuf {
    let manifest = Path::new(env!("CARGO_MANIFEST_DIR"));
    let krate = work.join("crate");
    std::fs::create_dir_all(krate.join("src")).unwrap();
    let zarnel = manifest.parent().unwrap().join("zarnel");
    let toml = format!(
        "[package]\nname = \"zarnel-lint-matrix\"\nversion = \"0.0.0\"\nedition = \"2021\"\npublish = false\n\
         description = \"Every shape of derive(Error) under strict lints\"\nlicense = \"MIT OR Apache-2.0\"\n\
         repository = \"https://example.invalid/zarnel\"\nreadme = false\nkeywords = [\"error\"]\n\
         categories = [\"rust-patterns\"]\n\n\
         [features]\nprovide = []\n\n[dependencies]\nzarnel = {{ path = {:?} }}\n\n[workspace]\n",
        zarnel.display().to_string()
    );
    std::fs::write(krate.join("Cargo.toml"), toml).unwrap();
    std::fs::copy(manifest.join("fixtures/lints/lib.rs"), krate.join("src/lib.rs")).unwrap();
    krate
}

/// Runs clippy over the fixture; `provide` turns the unstable feature on.
fn clippy(krate: &Path, target: &Path, provide: bool) -> Result<(), String> {
    let mut cmd = cargo();
    cmd.args(["clippy", "--offline", "--quiet", "--all-targets", "--manifest-path"])
        .arg(krate.join("Cargo.toml"))
        .env("CARGO_TARGET_DIR", target)
        .env_remove("RUSTC_BOOTSTRAP")
        // clippy is its own toolchain's compiler: a RUSTC naming another
        // (the run with Debian's older rustc) would mix their metadata.
        .env_remove("RUSTC")
        .env_remove("RUSTFLAGS")
        .env_remove("CARGO_ENCODED_RUSTFLAGS");
    if provide {
        cmd.args(["--features", "provide"]).env("RUSTC_BOOTSTRAP", "1");
    }
    let output = cmd.args(["--", "-D", "warnings"]).output().map_err(|e| format!("cannot run cargo clippy: {e}"))?;
    if output.status.success() {
        return Ok(());
    }
    Err(String::from_utf8_lossy(&output.stderr).into_owned())
}

/// The minor release in a version line: `95` in "clippy 0.1.95 (...)" after
/// `0.1.`, or in "rustc 1.95.0 (...)" after `1.`.
fn release(line: &str, prefix: &str) -> Option<String> {
    let version = line.split_whitespace().nth(1)?;
    let rest = version.strip_prefix(prefix)?;
    Some(rest.split(|c: char| !c.is_ascii_digit()).next()?.to_owned())
}

#[test]
fn generated_code_is_lint_free() {
    let clippy_version = match cargo().args(["clippy", "--version"]).output() {
        Ok(o) if o.status.success() => String::from_utf8_lossy(&o.stdout).into_owned(),
        _ => {
            eprintln!("lint_matrix: skipped: `cargo clippy` is not installed (rustup component add clippy)");
            return;
        }
    };
    // Clippy drives its own compiler: beside another toolchain's rustc (an
    // older one under test, say) the derive it loads was built by a
    // different compiler.
    let rustc = std::env::var_os("RUSTC").unwrap_or_else(|| "rustc".into());
    let rustc_version = Command::new(rustc)
        .arg("--version")
        .output()
        .map(|o| String::from_utf8_lossy(&o.stdout).into_owned())
        .unwrap_or_default();
    if release(&clippy_version, "0.1.") != release(&rustc_version, "1.") {
        eprintln!(
            "lint_matrix: skipped: clippy ({}) is not of this toolchain ({})",
            clippy_version.trim(),
            rustc_version.trim()
        );
        return;
    }
    let work = PathBuf::from(env!("CARGO_TARGET_TMPDIR")).join("lint-matrix");
    let krate = fixture_crate(&work);
    if let Err(e) = clippy(&krate, &work.join("target"), false) {
        panic!("clippy found the generated code wanting:\n{e}");
    }
    match clippy(&krate, &work.join("target-provide"), true) {
        Ok(()) => {}
        Err(e) if e.contains("error_generic_member_access") && e.contains("E0554") => {
            eprintln!("lint_matrix: provide run skipped: this toolchain refuses the feature");
        }
        Err(e) => panic!("clippy found the generated provide methods wanting:\n{e}"),
    }
}
