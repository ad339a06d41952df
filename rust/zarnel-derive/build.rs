//! Compiles the C++ engine into a static library and links it into the
//! derive macro: plain compiler and archiver processes, no build system
//! needed on the user's machine beyond a C++20 compiler. How the compiler is
//! found and run is in `build/cxx/`.

use std::env;
use std::path::{Path, PathBuf};

// Some of it serves only other build scripts that share the file.
#[allow(dead_code)]
#[path = "build/cxx/mod.rs"]
mod cxx;

#[path = "build/provide.rs"]
mod provide;

fn main() {
    // The derive writes `provide` methods only where the compiler has them.
    // The probe (two short rustc runs, mostly start-up) goes beside the
    // engine's compile rather than before it, on every cold build's
    // critical path.
    let provide = std::thread::spawn(provide::emit);
    let manifest = PathBuf::from(env::var_os("CARGO_MANIFEST_DIR").expect("CARGO_MANIFEST_DIR"));
    let root = engine_root(&manifest);
    // A proc macro runs inside rustc: the engine is built for the host,
    // whatever `--target` says.
    cxx::build("zarnel_engine", &root, &[root.join("host"), root.join("src")], cxx::Side::Host);
    let _ = provide.join();
}

/// The directory holding `host/` and `src/`: `engine/` inside the package
/// (links in the repository, copies in a published package), else the
/// repository root itself for checkouts without symbolic links.
fn engine_root(manifest: &Path) -> PathBuf {
    let packaged = manifest.join("engine");
    if packaged.join("host").is_dir() && packaged.join("src").is_dir() {
        return packaged;
    }
    let repo = manifest.join("..").join("..");
    if repo.join("host").is_dir() && repo.join("src").is_dir() {
        return repo;
    }
    let message = format!(
        "the engine sources are missing: expected {}/host and {}/src",
        packaged.display(),
        packaged.display()
    );
    println!("cargo:warning={message}");
    eprintln!("error: {message}");
    std::process::exit(1);
}
