//! Cargo unifies features across a build: a workspace whose members depend
//! on zarnel with and without its `std` feature builds zarnel once, with
//! `std`. The members: `lean` (fixtures/no_std/lib.rs: `#![no_std]`,
//! zarnel without `std`), `paths` (fixtures/workspace/paths.rs: std, zarnel
//! without `std`, a `PathBuf` in a message) and `full`
//! (fixtures/workspace/full.rs: zarnel with its defaults, depending on
//! both). Each member must
//! build in the workspace and alone, or stop alone with a message that
//! names the feature it lacks, on every compiler.

use std::path::{Path, PathBuf};
use std::process::{Command, Output};

fn manifest(name: &str, lib: Option<&Path>, bin: Option<&Path>, deps: &str) -> String {
    let mut toml =
        format!("[package]\nname = \"{name}\"\nversion = \"0.0.0\"\nedition = \"2021\"\npublish = false\n\n");
    if let Some(lib) = lib {
        toml += &format!("[lib]\npath = {:?}\n\n", lib.display().to_string());
    }
    if let Some(bin) = bin {
        toml += &format!("[[bin]]\nname = \"{name}\"\npath = {:?}\n\n", bin.display().to_string());
    }
    toml + "[dependencies]\n" + deps
}

/// The workspace under `work`, its sources in the fixture directory.
fn write_workspace(work: &Path) {
    let here = Path::new(env!("CARGO_MANIFEST_DIR"));
    let fixture = here.join("fixtures/workspace");
    let zarnel = here.parent().unwrap().join("zarnel").display().to_string();
    let without_std = format!("zarnel = {{ path = {zarnel:?}, default-features = false }}\n");
    let members = [
        ("lean", manifest("lean", Some(&here.join("fixtures/no_std/lib.rs")), None, &without_std)),
        ("paths", manifest("paths", Some(&fixture.join("paths.rs")), None, &without_std)),
        (
            "full",
            manifest(
                "full",
                None,
                Some(&fixture.join("full.rs")),
                &format!("zarnel = {{ path = {zarnel:?} }}\nlean = {{ path = \"../lean\" }}\npaths = {{ path = \"../paths\" }}\n"),
            ),
        ),
    ];
    for (name, toml) in &members {
        std::fs::create_dir_all(work.join(name)).unwrap();
        std::fs::write(work.join(name).join("Cargo.toml"), toml).unwrap();
    }
    std::fs::write(
        work.join("Cargo.toml"),
        "[workspace]\nmembers = [\"lean\", \"paths\", \"full\"]\nresolver = \"2\"\n",
    )
    .unwrap();
}

fn cargo(work: &Path, args: &[&str]) -> Output {
    let cargo = std::env::var_os("CARGO").unwrap_or_else(|| "cargo".into());
    Command::new(cargo)
        .args(args)
        .args(["--offline", "--manifest-path"])
        .arg(work.join("Cargo.toml"))
        .env("CARGO_TARGET_DIR", work.join("target"))
        .env_remove("RUSTC_BOOTSTRAP")
        .output()
        .expect("run cargo")
}

#[test]
fn members_with_and_without_std() {
    let work = PathBuf::from(env!("CARGO_TARGET_TMPDIR")).join("workspace");
    write_workspace(&work);

    // Together: zarnel with `std`, for all three.
    let run = cargo(&work, &["run", "--quiet", "-p", "full"]);
    assert!(run.status.success(), "{}", zarnel_tests::failure("the workspace's program", &run));
    assert!(String::from_utf8_lossy(&run.stdout).contains("workspace: all checks passed"));

    // Alone: zarnel without `std`, which before Rust 1.81 still has std.
    let lean = cargo(&work, &["build", "-p", "lean"]);
    assert!(lean.status.success(), "{}", zarnel_tests::failure("lean alone", &lean));

    let minor = zarnel_tests::rustc_minor().expect("the compiler's version");
    let paths = cargo(&work, &["build", "-p", "paths"]);
    let stderr = String::from_utf8_lossy(&paths.stderr);
    if minor < 81 {
        assert!(paths.status.success(), "{}", zarnel_tests::failure("paths alone", &paths));
    } else {
        assert!(!paths.status.success(), "paths alone built without zarnel's std feature");
        // From 1.85 the message is zarnel's own (`diagnostic::do_not_recommend`).
        let names_feature = stderr.contains("only with zarnel's `std` feature");
        assert!(names_feature || minor < 85, "the message does not name the feature:\n{stderr}");
        let errors = stderr.lines().filter(|l| l.starts_with("error[")).count();
        assert_eq!(errors, 1, "{stderr}");
    }
}
