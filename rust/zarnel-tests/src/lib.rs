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
