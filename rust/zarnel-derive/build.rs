//! Compiles the C++ engine into a static library and links it into the
//! derive macro: plain compiler and archiver processes, no build system
//! needed on the user's machine beyond a C++20 compiler. How the compiler is
//! found and run is in `build/cxx/`.

use std::env;
use std::ffi::{OsStr, OsString};
use std::io::Write;
use std::path::{Path, PathBuf};

// Some of it serves only other build scripts that share the file.
#[allow(dead_code)]
#[path = "build/cxx/mod.rs"]
mod cxx;

#[path = "build/provide.rs"]
mod provide;

/// The argument that makes this script the feature probe, started by
/// itself beside the engine's compile.
const PROBE: &str = "--provide-probe";

fn main() {
    let mut args = env::args_os();
    args.next();
    if args.next().as_deref() == Some(OsStr::new(PROBE)) {
        provide::emit(&[]);
        return;
    }
    let manifest = PathBuf::from(env::var_os("CARGO_MANIFEST_DIR").expect("CARGO_MANIFEST_DIR"));
    let root = engine_root(&manifest);
    // The derive writes `provide` methods only where the compiler has them.
    // The probe (two short rustc runs, mostly start-up) runs beside the
    // engine's compile rather than before it, on every cold build's
    // critical path: as a process of its own, on a jobserver token like
    // the compilers, its directives printed once the engine is built.
    let mut probe: Vec<Vec<OsString>> = Vec::new();
    if let Ok(exe) = env::current_exe() {
        probe.push(vec![exe.into_os_string(), PROBE.into()]);
    }
    // A proc macro runs inside rustc: the engine is built for the host,
    // whatever `--target` says.
    // The functions the bridge calls (src/lib.rs).
    let entries = ["zarnel_derive", "zarnel_free"];
    let outputs =
        cxx::build("zarnel_engine", &root, &[root.join("core"), root.join("src")], &entries, cxx::Side::Host, &probe);
    match outputs.first() {
        Some(Some(directives)) => {
            let _ = std::io::stdout().write_all(directives);
        }
        _ => {
            provide::emit(&[]);
        }
    }
}

/// The directory holding `core/` and `src/`: `engine/` inside the package
/// (links in the repository, copies in a published package), else the
/// repository root itself for checkouts without symbolic links.
fn engine_root(manifest: &Path) -> PathBuf {
    let packaged = manifest.join("engine");
    if packaged.join("core").is_dir() && packaged.join("src").is_dir() {
        return packaged;
    }
    let repo = manifest.join("..").join("..");
    if repo.join("core").is_dir() && repo.join("src").is_dir() {
        return repo;
    }
    cxx::failure::Failure::new(format!(
        "the engine sources are missing: expected {}/core and {}/src",
        packaged.display(),
        packaged.display()
    ))
    .exit()
}
