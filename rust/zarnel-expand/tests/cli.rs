//! The binary is the expander the CMake build makes: it prints the golden
//! expansions of `tests/expand`, and it reads a crate's modules from the
//! files rustc reads for them.

use std::collections::BTreeMap;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::{Command, Output};

use zarnel_tests::{deps_dir, zarnel_rlib};

fn repository() -> PathBuf {
    Path::new(env!("CARGO_MANIFEST_DIR")).join("../..")
}

fn expand(dir: &Path, args: &[&str]) -> Output {
    Command::new(env!("CARGO_BIN_EXE_zarnel-expand")).args(args).current_dir(dir).output().expect("run zarnel-expand")
}

// The C++ source carries the version the CMake project passes it; a
// release that bumps one must bump the other.
#[test]
fn version_is_the_packages() {
    let output = expand(&repository(), &["--version"]);
    let want = format!("zarnel-expand {}\n", env!("CARGO_PKG_VERSION"));
    assert_eq!(String::from_utf8_lossy(&output.stdout), want);
}

#[test]
fn prints_the_golden_expansions() {
    let dir = repository().join("tests/expand");
    let mut cases = 0;
    for entry in fs::read_dir(&dir).unwrap() {
        let path = entry.unwrap().path();
        if path.extension().map_or(true, |e| e != "rs") {
            continue;
        }
        let name = path.file_name().unwrap().to_str().unwrap().to_owned();
        let stem = name.trim_end_matches(".rs");
        let output =
            expand(&dir, &["--plain", "--provide", "--paths=core", "--message-format=short", "--color=never", &name]);
        let expected = fs::read_to_string(dir.join(format!("{stem}.expected"))).unwrap();
        let expected_err = fs::read_to_string(dir.join(format!("{stem}.stderr"))).unwrap_or_default();
        assert_eq!(String::from_utf8_lossy(&output.stdout), expected, "{name}: stdout");
        assert_eq!(String::from_utf8_lossy(&output.stderr), expected_err, "{name}: stderr");
        assert_eq!(output.status.code(), Some(if expected_err.is_empty() { 0 } else { 1 }), "{name}");
        cases += 1;
    }
    assert!(cases > 10, "only {cases} golden cases found in {}", dir.display());
}

/// The files a rustc build of the crate at `root` reads, from its dep-info.
fn files_rustc_reads(dir: &Path, root: &str) -> Vec<String> {
    let deps = deps_dir();
    let out = PathBuf::from(env!("CARGO_TARGET_TMPDIR")).join("walk.d");
    let rustc = std::env::var_os("RUSTC").unwrap_or_else(|| "rustc".into());
    let output = Command::new(rustc)
        .args(["--edition=2021", "--crate-type=lib", "--emit=dep-info", "-o"])
        .arg(&out)
        .arg("-L")
        .arg(format!("dependency={}", deps.display()))
        .arg("--extern")
        .arg(format!("zarnel={}", zarnel_rlib(&deps).display()))
        .arg(root)
        .current_dir(dir)
        .output()
        .expect("run rustc");
    assert!(output.status.success(), "rustc: {}", String::from_utf8_lossy(&output.stderr));
    let info = fs::read_to_string(&out).unwrap();
    let first = info.lines().next().unwrap();
    first.split_once(": ").unwrap().1.split_whitespace().map(str::to_owned).collect()
}

#[test]
fn follows_modules_into_the_files_rustc_reads() {
    let dir = repository().join("tests/expand/cli");
    let root = "crate/src/lib.rs";
    let output = expand(&dir, &["--no-format", root]);
    assert!(output.status.success(), "{}", String::from_utf8_lossy(&output.stderr));
    let stdout = String::from_utf8(output.stdout).unwrap();
    // `// FILE: N deriving items`, one per file in the order it was read.
    let read: Vec<String> = stdout
        .lines()
        .filter_map(|l| l.strip_prefix("// "))
        .filter_map(|l| {
            l.split_once(": ").filter(|(_, rest)| rest.ends_with("deriving items") || rest.ends_with("deriving item"))
        })
        .map(|(file, _)| file.to_owned())
        .collect();
    assert_eq!(read, files_rustc_reads(&dir, root));
    // Each file's items under their module paths.
    let mut items = BTreeMap::new();
    for line in stdout.lines().filter_map(|l| l.strip_prefix("// expansion of ")) {
        let (path, place) = line.split_once(' ').unwrap();
        items.insert(path.to_owned(), place.to_owned());
    }
    assert_eq!(items.get("store::inline::deep::Deep").map(String::as_str), Some("(crate/src/store/inline/deep.rs:3)"));
    assert_eq!(items.get("renamed::sibling::Sibling").map(String::as_str), Some("(crate/src/other/sibling.rs:3)"));
}
