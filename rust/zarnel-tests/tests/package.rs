//! The published packages are complete: both crates are packaged as cargo
//! would publish them, unpacked, checked for their licence and readme
//! files, and a user crate is built and run against the unpacked sources
//! alone, so a file the packages leave out fails here and not on a user's
//! machine.

use std::fs;
use std::path::{Path, PathBuf};
use std::process::Command;

const VERSION: &str = env!("CARGO_PKG_VERSION");

fn cargo() -> Command {
    Command::new(std::env::var_os("CARGO").unwrap_or_else(|| "cargo".into()))
}

fn run(cmd: &mut Command, what: &str) -> String {
    let output = cmd.output().unwrap_or_else(|e| panic!("{what}: cannot run cargo: {e}"));
    let stdout = String::from_utf8_lossy(&output.stdout).into_owned();
    assert!(output.status.success(), "{what} failed:\n{stdout}\n{}", String::from_utf8_lossy(&output.stderr));
    stdout
}

fn read(path: &Path) -> Vec<u8> {
    fs::read(path).unwrap_or_else(|e| panic!("{}: {e}", path.display()))
}

#[test]
fn packages_build_a_user_crate() {
    let root = Path::new(env!("CARGO_MANIFEST_DIR")).join("../..");
    let work = PathBuf::from(env!("CARGO_TARGET_TMPDIR")).join("package");
    let _ = fs::remove_dir_all(&work);
    let unpacked = work.join("unpacked");
    fs::create_dir_all(&unpacked).unwrap();

    // --allow-dirty: the tests run on work in progress too.
    run(
        cargo()
            .args(["package", "--offline", "--no-verify", "--allow-dirty", "-p", "zarnel-derive", "-p", "zarnel"])
            .arg("--manifest-path")
            .arg(root.join("Cargo.toml"))
            .env("CARGO_TARGET_DIR", work.join("target")),
        "cargo package",
    );
    let mut dirs = Vec::new();
    for name in ["zarnel", "zarnel-derive"] {
        let archive = work.join("target/package").join(format!("{name}-{VERSION}.crate"));
        let status = Command::new("tar").arg("-xzf").arg(&archive).arg("-C").arg(&unpacked).status();
        assert!(status.map(|s| s.success()).unwrap_or(false), "cannot unpack {}", archive.display());
        dirs.push(unpacked.join(format!("{name}-{VERSION}")));
    }

    for dir in &dirs {
        for licence in ["LICENSE-MIT", "LICENSE-APACHE"] {
            assert_eq!(read(&dir.join(licence)), read(&root.join(licence)), "{licence} in {}", dir.display());
        }
        let manifest = String::from_utf8(read(&dir.join("Cargo.toml"))).unwrap();
        assert!(dir.join("README.md").is_file(), "README.md missing in {}", dir.display());
        assert!(manifest.contains("readme = \"README.md\""), "{manifest}");
        assert!(!manifest.contains("example.invalid"), "{manifest}");
    }

    let user = work.join("user");
    fs::create_dir_all(user.join("src")).unwrap();
    let toml = format!(
        "[package]\nname = \"zarnel-package-user\"\nversion = \"0.0.0\"\nedition = \"2021\"\npublish = false\n\n\
         [dependencies]\nzarnel = {{ path = {:?} }}\n\n\
         [patch.crates-io]\nzarnel-derive = {{ path = {:?} }}\n\n[workspace]\n",
        dirs[0].display().to_string(),
        dirs[1].display().to_string()
    );
    fs::write(user.join("Cargo.toml"), toml).unwrap();
    fs::write(
        user.join("src/main.rs"),
        r#"use zarnel::Error;

#[derive(Error, Debug)]
enum LoadError {
    #[error("cannot read {path}")]
    Read { path: String, source: std::io::Error },
    #[error("not a number")]
    Parse(#[from] std::num::ParseIntError),
}

fn main() {
    let read = LoadError::Read { path: "a.txt".into(), source: std::io::ErrorKind::NotFound.into() };
    let parse: LoadError = "x".parse::<u8>().unwrap_err().into();
    let source = std::error::Error::source(&read).map(|s| s.to_string());
    println!("{read} / {parse} / {}", source.is_some());
}
"#,
    )
    .unwrap();
    let stdout = run(
        cargo()
            .args(["run", "--offline", "--quiet", "--manifest-path"])
            .arg(user.join("Cargo.toml"))
            .env("CARGO_TARGET_DIR", work.join("user-target")),
        "building a user crate from the packages",
    );
    assert_eq!(stdout, "cannot read a.txt / not a number / true\n");
}
