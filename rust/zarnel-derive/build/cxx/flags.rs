//! Each compiler family's command lines: the language and target flags,
//! the optimisation level, the archiver's, and the C++ standard library.

use super::discovery::{stem, Family, Toolchain};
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
        let mut cmd = Vec::new();
        push_all(&mut cmd, &self.cxx);
        push_all(&mut cmd, &self.language_flags());
        match self.family {
            Family::Msvc => {
                push_strs(&mut cmd, &["/DNDEBUG", "/w", "/c"]);
                cmd.push(joined("/I", include));
                push_all(&mut cmd, &self.user_flags);
                cmd.push(self.no_lto().into());
                cmd.push(joined("/Fo", object));
                cmd.push(source.into());
            }
            Family::Gnu | Family::Clang => {
                cmd.push(self.level.into());
                if !self.triple.contains("windows") {
                    cmd.push("-fPIC".into());
                }
                push_strs(&mut cmd, &["-DNDEBUG", "-w", "-I"]);
                cmd.push(include.into());
                push_all(&mut cmd, &self.user_flags);
                cmd.push(self.no_lto().into());
                cmd.push("-c".into());
                cmd.push(source.into());
                cmd.push("-o".into());
                cmd.push(object.into());
            }
        }
        cmd
    }

    /// The flag that turns link-time optimisation off, after the user's
    /// flags, which often ask for it (as distributions and CI set
    /// CXXFLAGS): its objects hold code that only a linker with the
    /// compiler's plugin reads (GCC's bytecode, LLVM's bitcode, cl.exe's
    /// /GL code), which rustc's linker, lld on x86-64 Linux, does not. The
    /// engine is linked into a proc macro, where it would gain nothing.
    pub fn no_lto(&self) -> &'static str {
        if self.family == Family::Msvc && !stem(&self.compiler()[0]).starts_with("clang-cl") {
            "/GL-"
        } else {
            "-fno-lto"
        }
    }

    /// The command that checks, without compiling anything, that the
    /// compiler takes C++20 and has the parts of its library the sources
    /// use: with the user's flags, or without them to tell whether they are
    /// what the compiler refuses.
    pub fn probe(&self, source: &Path, with_user_flags: bool) -> Vec<OsString> {
        let mut cmd = Vec::new();
        push_all(&mut cmd, &self.cxx);
        push_all(&mut cmd, &self.language_flags());
        if with_user_flags {
            push_all(&mut cmd, &self.user_flags);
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
                let mut flags = Vec::new();
                for flag in &["/nologo", "/std:c++20", "/Zc:__cplusplus", "/permissive-", "/EHsc", "/utf-8", crt, opt] {
                    flags.push((*flag).to_string());
                }
                flags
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
        let mut cmd = Vec::new();
        push_all(&mut cmd, &self.ar);
        if self.family == Family::Msvc {
            cmd.push("/nologo".into());
            push_all(&mut cmd, &self.ar_flags);
            cmd.push(joined("/OUT:", library));
        } else {
            cmd.push("crs".into());
            push_all(&mut cmd, &self.ar_flags);
            cmd.push(library.into());
        }
        for object in objects {
            cmd.push(object.into());
        }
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

/// Appends `words` to a command.
pub(super) fn push_all(cmd: &mut Vec<OsString>, words: &[String]) {
    for word in words {
        cmd.push(word.into());
    }
}

pub(super) fn push_strs(cmd: &mut Vec<OsString>, words: &[&str]) {
    for word in words {
        cmd.push(word.into());
    }
}

fn joined(flag: &str, path: &Path) -> OsString {
    let mut s = OsString::from(flag);
    s.push(path);
    s
}
