//! Each compiler family's command lines: the language and target flags,
//! the optimisation level, the archiver's, and the C++ standard library.

use super::discovery::{Family, Toolchain};
use std::ffi::OsString;
use std::path::Path;

/// The optimisation level for a compiler family, chosen by what a user pays
/// in all: the engine's compile on every cold build, plus the derives times
/// their cost on every build (bench/README.md, "Optimisation level"). User
/// flags come after it, so `CXXFLAGS=-O2` wins.
///
/// - g++: -Og, about 40% less CPU than -O1 for a derive within a few
///   microseconds of it; -O0 would save a little more compile time but make
///   each derive several times slower.
/// - clang: -O0. Its -Og is its -O1, which compiles the engine in nearly
///   five times the CPU of -O0 (some 7 s more), for about 30 us per derived
///   type: a crate would need hundreds of rebuilds of a thousand error
///   types to earn it back. clang-cl likewise gets /Od.
/// - cl.exe: /O1, the nearest of its own to -Og.
pub(super) fn level(family: Family, clang_cl: bool) -> &'static str {
    match family {
        Family::Gnu => "-Og",
        Family::Clang => "-O0",
        Family::Msvc if clang_cl => "/Od",
        Family::Msvc => "/O1",
    }
}

impl Toolchain {
    /// The command that compiles `source` to `object`.
    pub fn compile(&self, include: &Path, source: &Path, object: &Path) -> Vec<OsString> {
        let mut cmd: Vec<OsString> = self.cxx.iter().map(OsString::from).collect();
        cmd.extend(self.language_flags().into_iter().map(OsString::from));
        match self.family {
            Family::Msvc => {
                cmd.extend(["/DNDEBUG", "/w", "/c"].map(OsString::from));
                cmd.push(joined("/I", include));
                cmd.extend(self.user_flags.iter().map(OsString::from));
                cmd.push(joined("/Fo", object));
                cmd.push(source.into());
            }
            Family::Gnu | Family::Clang => {
                cmd.push(self.level.into());
                if !self.triple.contains("windows") {
                    cmd.push("-fPIC".into());
                }
                cmd.extend(["-DNDEBUG", "-w", "-I"].map(OsString::from));
                cmd.push(include.into());
                cmd.extend(self.user_flags.iter().map(OsString::from));
                cmd.extend(["-c".into(), source.into(), "-o".into(), object.into()]);
            }
        }
        cmd
    }

    /// The command that checks, without compiling anything, that the
    /// compiler takes C++20 and has the parts of its library the sources
    /// use: with the user's flags, or without them to tell whether they are
    /// what the compiler refuses.
    pub fn probe(&self, source: &Path, with_user_flags: bool) -> Vec<OsString> {
        let mut cmd: Vec<OsString> = self.cxx.iter().map(OsString::from).collect();
        cmd.extend(self.language_flags().into_iter().map(OsString::from));
        if with_user_flags {
            cmd.extend(self.user_flags.iter().map(OsString::from));
        }
        cmd.push(if self.family == Family::Msvc { "/Zs" } else { "-fsyntax-only" }.into());
        cmd.push(source.into());
        cmd
    }

    /// Flags that select the language and the target.
    pub(super) fn language_flags(&self) -> Vec<String> {
        let arch = self.triple.split('-').next().unwrap_or("");
        match self.family {
            Family::Msvc => {
                let opt = self.level;
                let crt = if self.crt_static { "/MT" } else { "/MD" };
                ["/nologo", "/std:c++20", "/Zc:__cplusplus", "/permissive-", "/EHsc", "/utf-8", crt, opt].map(String::from).to_vec()
            }
            Family::Gnu | Family::Clang => {
                let mut flags = vec!["-std=c++20".to_string()];
                if self.family == Family::Clang && self.cross {
                    flags.push(format!("--target={}", self.triple));
                }
                match arch {
                    "x86_64" => flags.push("-m64".into()),
                    "i686" | "i586" | "i386" => flags.push("-m32".into()),
                    _ => {}
                }
                flags
            }
        }
    }

    /// The command that makes the library from the objects.
    pub fn archive(&self, library: &Path, objects: &[&Path]) -> Vec<OsString> {
        let mut cmd: Vec<OsString> = self.ar.iter().map(OsString::from).collect();
        if self.family == Family::Msvc {
            cmd.push("/nologo".into());
            cmd.extend(self.ar_flags.iter().map(OsString::from));
            cmd.push(joined("/OUT:", library));
        } else {
            cmd.push("crs".into());
            cmd.extend(self.ar_flags.iter().map(OsString::from));
            cmd.push(library.into());
        }
        cmd.extend(objects.iter().map(OsString::from));
        cmd
    }

    pub fn library_file(&self, name: &str) -> String {
        if self.family == Family::Msvc {
            format!("{name}.lib")
        } else {
            format!("lib{name}.a")
        }
    }

    pub fn object_extension(&self) -> &'static str {
        if self.family == Family::Msvc {
            "obj"
        } else {
            "o"
        }
    }
}

fn joined(flag: &str, path: &Path) -> OsString {
    let mut s = OsString::from(flag);
    s.push(path);
    s
}
