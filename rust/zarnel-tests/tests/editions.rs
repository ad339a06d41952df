//! The derive in a crate of every edition: fixtures/editions/main.rs is
//! compiled by rustc as a program of each edition the compiler has (2015,
//! 2018, 2021; 2024 from Rust 1.85), against the zarnel this test was built
//! with, warnings denied, and run. It derives transparent structs and
//! variants, `#[from]`, sources, `Option` sources, generics, backtraces
//! (Rust 1.65 on) and fields named `async`, `await`, `dyn`, `try` and `gen`
//! as each edition writes them: generated paths written at the user's
//! tokens must read as 2018 paths (`::core` is no crate in a 2015 crate's
//! own code), and the words must stay the names they are in 2015.

use std::fs;
use std::path::{Path, PathBuf};
use std::process::Command;

use zarnel_tests::{deps_dir, run, rustc, rustc_accepts_provide, rustc_minor, zarnel_rlib};

/// Each edition and the first release that has it.
const EDITIONS: [(&str, u32); 4] = [("2015", 0), ("2018", 31), ("2021", 56), ("2024", 85)];

/// Builds the fixture as a program of `edition` into `work` and runs it.
fn build_and_run(edition: &str, backtraces: bool, work: &Path) -> Result<String, String> {
    let fixture = Path::new(env!("CARGO_MANIFEST_DIR")).join("fixtures/editions/main.rs");
    let deps = deps_dir();
    let exe = work.join(format!("editions_{edition}{}", std::env::consts::EXE_SUFFIX));
    let mut cmd = Command::new(rustc());
    cmd.arg(format!("--edition={edition}"))
        .args(["--crate-type=bin", "--color=never", "-C", "debuginfo=0"])
        .arg(format!("--crate-name=editions_{edition}"))
        .args(["--cfg", &format!("edition_{edition}")])
        .arg("--extern")
        .arg(format!("zarnel={}", zarnel_rlib(&deps).display()))
        .arg("-L")
        .arg(format!("dependency={}", deps.display()))
        .arg("-o")
        .arg(&exe)
        .arg(&fixture)
        .env_remove("RUSTFLAGS");
    if backtraces {
        cmd.args(["--cfg", "backtraces"]);
    }
    run(&mut cmd, &format!("building fixtures/editions as edition {edition}"))?;
    run(&mut Command::new(&exe), &format!("the edition {edition} program"))
}

#[test]
fn every_edition_derives_alike() {
    let minor = rustc_minor().expect("the rustc release");
    let work = PathBuf::from(env!("CARGO_TARGET_TMPDIR")).join("editions");
    fs::create_dir_all(&work).unwrap();
    let mut failures = Vec::new();
    for (edition, since) in EDITIONS {
        if minor < since {
            eprintln!("editions: {edition} skipped: it needs Rust 1.{since}, this is 1.{minor}");
            continue;
        }
        match build_and_run(edition, minor >= 65, &work) {
            Ok(out) if out.contains("editions: all checks passed") => {}
            Ok(out) => failures.push(format!("edition {edition}: no pass line in:\n{out}")),
            Err(e) => failures.push(format!("edition {edition}: {e}")),
        }
    }
    assert!(failures.is_empty(), "{}", failures.join("\n"));
}

/// The same program of edition 2015 where the compiler has `Error::provide`
/// (RUSTC_BOOTSTRAP=1): its backtrace fields get `provide` methods, which
/// pass the request on to sources (`if let ::core::option::Option::Some`
/// for an `Option` one, written at the source's name). Built by cargo, as
/// the derive must be built for that compiler.
#[test]
fn edition_2015_provides() {
    let work = PathBuf::from(env!("CARGO_TARGET_TMPDIR")).join("editions-provide");
    fs::create_dir_all(&work).unwrap();
    if !rustc_accepts_provide(&work) {
        eprintln!(
            "editions: provide skipped: this toolchain refuses error_generic_member_access even with RUSTC_BOOTSTRAP=1"
        );
        return;
    }
    let manifest = Path::new(env!("CARGO_MANIFEST_DIR"));
    let toml = format!(
        "[package]\nname = \"editions\"\nversion = \"0.0.0\"\nedition = \"2015\"\npublish = false\n\n\
         [[bin]]\nname = \"editions\"\npath = {:?}\n\n[dependencies]\nzarnel = {{ path = {:?} }}\n\n\
         [lints.rust]\nunexpected_cfgs = {{ level = \"warn\", check-cfg = \
         [\"cfg(edition_2015, edition_2018, edition_2021, backtraces)\"] }}\n\n[workspace]\n",
        manifest.join("fixtures/editions/main.rs").display().to_string(),
        manifest.parent().unwrap().join("zarnel").display().to_string(),
    );
    fs::write(work.join("Cargo.toml"), toml).unwrap();
    let target = work.join("target");
    let cargo = std::env::var_os("CARGO").unwrap_or_else(|| "cargo".into());
    let built = run(
        Command::new(cargo)
            .args(["rustc", "--offline", "--quiet", "--bin", "editions", "--manifest-path"])
            .arg(work.join("Cargo.toml"))
            .args(["--", "--cfg", "edition_2015", "--cfg", "backtraces"])
            .env("CARGO_TARGET_DIR", &target)
            .env("RUSTC_BOOTSTRAP", "1"),
        "building fixtures/editions as edition 2015 with provide",
    );
    if let Err(e) = built {
        panic!("{e}");
    }
    let exe = target.join("debug").join(format!("editions{}", std::env::consts::EXE_SUFFIX));
    let out = run(&mut Command::new(exe), "the edition 2015 program with provide").unwrap_or_else(|e| panic!("{e}"));
    assert!(out.contains("editions: all checks passed"), "{out}");
}
