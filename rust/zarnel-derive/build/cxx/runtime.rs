//! The C++ standard library the engine needs, and how it gets into what
//! links the engine.
//!
//! A proc macro is loaded into rustc, which may run beside another C++
//! runtime than the one the engine was compiled against (a newer g++ than
//! the system's libstdc++, or a Windows machine with no MinGW runtime on its
//! PATH). Where the toolchain ships its runtime as static archives
//! (libstdc++ with GNU, MinGW's included; libc++ and libc++abi where clang
//! is told to use libc++), they are linked in, and the library then needs no
//! C++ runtime at run time. Their symbols are kept local to the library
//! (`--exclude-libs`), so nothing in them can interpose on rustc's own or
//! on those of another library in its process. The unwinder stays the one every Rust
//! library on the platform uses already (libgcc_s on Linux; MinGW's static
//! one, which Rust links itself).
//!
//! The shared runtime is linked as before where there are no archives, or
//! where they cannot go into a shared object (compiled without
//! position-independent code, as some GCC builds ship them): a small shared
//! object is linked beside the engine's compile to tell. macOS and the BSDs
//! keep their system's libc++: Apple ships no static one, and on the BSDs it
//! is part of the base system, as is the libcxxrt that a static libc++ would
//! need too.

use super::discovery::{Family, Question, Toolchain};
use super::flags::push_all;
use std::ffi::OsString;
use std::fs;
use std::path::{Path, PathBuf};

/// How the C++ standard library is linked.
pub enum Runtime {
    /// Nothing to link: MSVC's objects name their own runtime, and an empty
    /// `CXXSTDLIB` asks for none.
    None,
    /// A library by the name cargo's `rustc-link-lib` takes.
    Shared(String),
    /// Archives to link in, in link order, and the shared library to link
    /// in their place should they not go into a shared object.
    Static { archives: Vec<PathBuf>, shared: String },
}

/// A function that uses the runtime's allocation and exceptions, the parts
/// of it every engine object needs, without a header to parse.
pub const PROBE_SOURCE: &str =
    "void *zarnel_runtime_probe() {\n  if (sizeof(int) > 64) throw 1;\n  return ::operator new(sizeof(int));\n}\n";

impl Toolchain {
    /// The C++ standard library to link: `CXXSTDLIB` when set (empty: none),
    /// none for MSVC, libc++ where it is the platform's or the compiler's
    /// choice, libstdc++ elsewhere; static where the compiler has the
    /// archives and the platform allows (see above). `ask` as for
    /// `discover`.
    pub fn runtime(&self, ask: &dyn Fn(&[String], Question) -> String) -> Runtime {
        if let Some(lib) = &self.stdlib_override {
            return if lib.is_empty() { Runtime::None } else { Runtime::Shared(lib.clone()) };
        }
        let t = &self.triple;
        if self.family == Family::Msvc || t.contains("msvc") {
            return Runtime::None;
        }
        if t.contains("apple") || t.contains("freebsd") || t.contains("openbsd") {
            return Runtime::Shared("c++".into());
        }
        if t.contains("android") {
            return Runtime::Shared("c++_shared".into());
        }
        // The last `-stdlib=` given wins.
        let mut choice = None;
        for flag in &self.user_flags {
            if let Some(chosen) = flag.strip_prefix("-stdlib=") {
                choice = Some(chosen);
            }
        }
        let shared = match choice {
            Some(choice) => if choice == "libc++" { "c++" } else { "stdc++" }.to_string(),
            None if self.family == Family::Clang && ask(&self.cxx, Question::Libcxx).contains("_LIBCPP_VERSION") => {
                "c++".into()
            }
            None => "stdc++".into(),
        };
        if !(t.contains("linux") || t.contains("windows-gnu")) {
            return Runtime::Shared(shared);
        }
        let names: &[&str] = if shared == "c++" { &["libc++.a", "libc++abi.a"] } else { &["libstdc++.a"] };
        let mut query = Vec::new();
        for word in self.compiler() {
            query.push(word.clone());
        }
        query.append(&mut self.language_flags());
        for flag in &self.user_flags {
            query.push(flag.clone());
        }
        let mut archives = Vec::new();
        for name in names {
            // The bare name comes back when the compiler has no such file.
            let path = PathBuf::from(ask(&query, Question::FileName(name.to_string())));
            if !path.is_absolute() {
                return Runtime::Shared(shared);
            }
            archives.push(path);
        }
        Runtime::Static { archives, shared }
    }

    /// The command that links `source` (`PROBE_SOURCE`) into a shared
    /// object with the runtime's archives, their symbols local as in the
    /// real link: whether the archives can go into the library's users.
    pub fn runtime_probe(&self, archives: &[PathBuf], source: &Path, output: &Path) -> Vec<OsString> {
        let mut cmd = Vec::new();
        push_all(&mut cmd, self.compiler());
        push_all(&mut cmd, &self.language_flags());
        if !self.triple.contains("windows") {
            cmd.push("-fPIC".into());
        }
        push_all(&mut cmd, &self.user_flags);
        cmd.push(self.no_lto().into());
        cmd.push("-shared".into());
        cmd.push("-o".into());
        cmd.push(output.into());
        cmd.push(source.into());
        for archive in archives {
            cmd.push(archive.into());
        }
        cmd.push("-Wl,--exclude-libs,ALL".into());
        cmd
    }
}

/// The cargo directives that link the runtime, `linked` telling whether the
/// archives, if any, passed the probe. The archives are linked under names
/// of their own in `out` (`lib<name>_stdc++.a`): a search path to the
/// compiler's directory would reach every later link, and `libstdc++.a` in
/// `out` would turn another crate's `-lstdc++` static.
pub fn directives(runtime: &Runtime, linked: bool, name: &str, out: &Path) -> Vec<String> {
    match runtime {
        Runtime::None => Vec::new(),
        Runtime::Shared(lib) => vec![format!("cargo:rustc-link-lib={lib}")],
        Runtime::Static { archives, shared } => {
            let mut lines = Vec::new();
            for archive in archives {
                let own = format!("{name}_{}", archive_stem(archive));
                if !linked || place(archive, &out.join(format!("lib{own}.a"))).is_err() {
                    return vec![format!("cargo:rustc-link-lib={shared}")];
                }
                // A compiler update replaces the archive: link the new one.
                lines.push(format!("cargo:rerun-if-changed={}", archive.display()));
                lines.push(format!("cargo:rustc-link-lib=static={own}"));
            }
            // Newer rustc exports a proc macro's entry point alone, but
            // older ones (1.63 among them) export every symbol it defines:
            // the runtime's `operator new` and `__cxa_throw` too, for any
            // library loaded later to bind to.
            lines.push("cargo:rustc-link-arg=-Wl,--exclude-libs,ALL".into());
            lines
        }
    }
}

/// `stdc++` for `.../libstdc++.a`.
fn archive_stem(archive: &Path) -> &str {
    let file = match archive.file_name() {
        Some(file) => file.to_str().unwrap_or(""),
        None => "",
    };
    match file.strip_prefix("lib") {
        Some(rest) => rest.strip_suffix(".a").unwrap_or("runtime"),
        None => "runtime",
    }
}

/// Puts `archive` at `at`: a link to it where links are cheap, a copy
/// elsewhere.
fn place(archive: &Path, at: &Path) -> std::io::Result<()> {
    let _ = fs::remove_file(at);
    #[cfg(unix)]
    {
        std::os::unix::fs::symlink(archive, at)
    }
    #[cfg(not(unix))]
    {
        fs::hard_link(archive, at).or_else(|_| fs::copy(archive, at).map(|_| ()))
    }
}
