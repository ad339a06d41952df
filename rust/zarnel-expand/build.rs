//! Compiles the expander, the engine and the tool around it (`core/`, `src/`,
//! `text/`, `tools/`), into a static library that the binary calls: the
//! same C++ the CMake build's `zarnel-expand` is made of, by the derive's
//! build driver.

use std::env;
use std::path::{Path, PathBuf};

// Some of it serves only other build scripts that share the file.
#[allow(dead_code)]
#[path = "build/cxx/mod.rs"]
mod cxx;

fn main() {
    let manifest = PathBuf::from(env::var_os("CARGO_MANIFEST_DIR").expect("CARGO_MANIFEST_DIR"));
    let root = sources_root(&manifest);
    let dirs = [root.join("core"), root.join("src"), root.join("text"), root.join("tools")];
    // A program: built for the target, unlike the derive's copy of the engine.
    cxx::build("zarnel_expand", &root, &dirs, &["zarnel_expand_main"], cxx::Side::Target, &[]);
}

/// The directory holding `core/`, `src/`, `text/` and `tools/`: `engine/`
/// inside the package (links in the repository, copies in a package), else
/// the repository root itself for checkouts without symbolic links.
fn sources_root(manifest: &Path) -> PathBuf {
    let has_all = |dir: &Path| ["core", "src", "text", "tools"].iter().all(|d| dir.join(d).is_dir());
    let packaged = manifest.join("engine");
    if has_all(&packaged) {
        return packaged;
    }
    let repo = manifest.join("..").join("..");
    if has_all(&repo) {
        return repo;
    }
    cxx::failure::Failure::new(format!(
        "the C++ sources are missing: expected {}/core, src, source and tools",
        packaged.display()
    ))
    .exit()
}
