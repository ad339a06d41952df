//! Finding the compiler and archiver for one side of a build: pure
//! functions of the environment, so that the commands for each platform
//! can be checked anywhere.

use super::flags::level;
use super::Side;
use std::io::Write;
use std::path::Path;
use std::process::{Command, Stdio};

/// Compiler families by their command-line conventions.
#[derive(Clone, Copy, Debug, PartialEq, Eq)]
pub enum Family {
    Gnu,
    Clang,
    /// `cl.exe`, and `clang-cl`, which takes its flags.
    Msvc,
}

/// What the discovery needs to ask a compiler.
pub enum Question {
    /// `--version`: tells a clang from a gcc behind a neutral name (`c++`).
    Version,
    /// Whether its standard library is libc++.
    Libcxx,
    /// `-print-file-name=NAME`: where the compiler's linker would find the
    /// library file `NAME`; the bare name back when it has none.
    FileName(String),
}

/// The compiler and archiver for one side of a build, with their flags.
#[derive(Debug)]
pub struct Toolchain {
    /// The compiler command: a wrapper first if there is one.
    pub cxx: Vec<String>,
    pub family: Family,
    /// The triple the library is for.
    pub triple: String,
    /// Flags from the environment (`CXXFLAGS` and `ZARNEL_CXXFLAGS`).
    pub user_flags: Vec<String>,
    /// The variables those flags came from, to name when they are at fault.
    pub flag_vars: Vec<String>,
    pub ar: Vec<String>,
    pub ar_flags: Vec<String>,
    /// `CXXSTDLIB` when set (empty: link none).
    pub stdlib_override: Option<String>,
    /// The optimisation flag, before the user's.
    pub level: &'static str,
    pub(super) crt_static: bool,
    pub(super) cross: bool,
    /// The names of the variables looked at, for cargo to watch.
    consulted: Vec<String>,
}

/// Programs that run the compiler named after them.
const WRAPPERS: &[&str] = &["ccache", "sccache", "cachepot", "buildcache", "distcc", "icecc"];

impl Toolchain {
    /// `vars` reads the environment; `ask` runs the compiler given as its
    /// command with a question, returning what it printed (or nothing).
    pub fn discover(vars: &dyn Fn(&str) -> Option<String>, side: Side, ask: &dyn Fn(&[String], Question) -> String) -> Toolchain {
        let host = vars("HOST").unwrap_or_default();
        let triple = match side {
            Side::Host => host.clone(),
            Side::Target => vars("TARGET").unwrap_or_else(|| host.clone()),
        };
        let cross = triple != host;
        let kind = if cross { "TARGET" } else { "HOST" };
        let mut consulted = Vec::new();
        // The value and the name it was found under.
        let mut lookup = |var: &str| -> Option<(String, String)> {
            let names = [format!("{var}_{triple}"), format!("{var}_{}", triple.replace('-', "_")), format!("{kind}_{var}"), var.to_string()];
            let mut found = None;
            for name in names {
                if found.is_none() {
                    found = vars(&name).map(|value| (name.clone(), value));
                }
                consulted.push(name);
            }
            found
        };
        let msvc = triple.ends_with("-msvc");
        let prefix = if cross { cross_prefix(&triple) } else { None };
        let blank = |v: &String| v.trim().is_empty();
        let cxx_var = lookup("CXX").map(|v| v.1).filter(|v| !blank(v));
        let flags_var = lookup("CXXFLAGS");
        let ar_var = lookup("AR").map(|v| v.1).filter(|v| !blank(v));
        let ar_flags_var = lookup("ARFLAGS").map(|v| v.1);
        // Set but empty: link no C++ standard library at all.
        let stdlib_var = lookup("CXXSTDLIB").map(|v| v.1);
        let default_cxx = if msvc {
            "cl.exe".to_string()
        } else if let Some(p) = &prefix {
            format!("{p}-g++")
        } else if triple.contains("apple") && cross {
            "clang++".to_string()
        } else if triple.contains("windows") {
            "g++".to_string()
        } else {
            "c++".to_string()
        };
        let mut cxx = cxx_var.map_or_else(|| vec![default_cxx], |v| split_command(&v));
        let compiler_at = cxx.iter().position(|w| !WRAPPERS.contains(&stem(w).as_str())).unwrap_or(0);
        if compiler_at == 0 {
            // Rust's compiler cache caches C++ too, as the cc crate lets it.
            if let Some(wrapper) = vars("RUSTC_WRAPPER").filter(|w| ["sccache", "cachepot", "buildcache"].contains(&stem(w).as_str())) {
                cxx.insert(0, wrapper);
            }
        }
        let compiler = cxx.iter().find(|w| !WRAPPERS.contains(&stem(w).as_str())).cloned().unwrap_or_default();
        let name = stem(&compiler);
        let clang_cl = name.starts_with("clang-cl");
        let family = if name == "cl" || clang_cl {
            Family::Msvc
        } else if name.contains("clang") {
            Family::Clang
        } else if name.contains("g++") || name.contains("gcc") {
            Family::Gnu
        } else if ask(&cxx, Question::Version).contains("clang") {
            Family::Clang
        } else {
            Family::Gnu
        };
        let mut user_flags = Vec::new();
        let mut flag_vars = Vec::new();
        let mut add = |name: String, value: &str| {
            let flags = split_flags(value);
            if !flags.is_empty() {
                flag_vars.push(name);
                user_flags.extend(flags);
            }
        };
        if let Some((name, value)) = flags_var {
            add(name, &value);
        }
        if let Some(value) = vars("ZARNEL_CXXFLAGS") {
            add("ZARNEL_CXXFLAGS".into(), &value);
        }
        let ar = ar_var.map_or_else(
            || {
                vec![if family == Family::Msvc {
                    "lib.exe".to_string()
                } else if let Some(p) = &prefix {
                    format!("{p}-ar")
                } else {
                    "ar".to_string()
                }]
            },
            |v| split_command(&v),
        );
        // The C runtime Rust links against: the static one only when asked.
        let crt_static = !cross
            && vars("CARGO_CFG_TARGET_FEATURE").map_or(false, |f| f.split(',').any(|f| f == "crt-static"))
            && vars("TARGET").map_or(false, |t| t == triple);
        Toolchain {
            cxx,
            family,
            triple,
            user_flags,
            flag_vars,
            ar,
            ar_flags: ar_flags_var.map(|v| split_flags(&v)).unwrap_or_default(),
            stdlib_override: stdlib_var,
            level: level(family, clang_cl),
            crt_static,
            cross,
            consulted,
        }
    }

    /// The compiler without the wrappers before it: what to ask about its
    /// installation and to link with, which no cache serves.
    pub fn compiler(&self) -> &[String] {
        let at = self.cxx.iter().position(|w| !WRAPPERS.contains(&stem(w).as_str())).unwrap_or(0);
        &self.cxx[at..]
    }

    pub fn consulted(&self) -> &[String] {
        &self.consulted
    }
}

/// The prefix of a cross toolchain's programs for a Rust target triple, as
/// Debian and most distributions name them (`aarch64-linux-gnu-g++`).
pub fn cross_prefix(triple: &str) -> Option<String> {
    let parts: Vec<&str> = triple.split('-').collect();
    let arch = match parts[0] {
        a if a.starts_with("armv7") || a == "arm" => "arm",
        "riscv64gc" => "riscv64",
        a => a,
    };
    match parts.as_slice() {
        [_, _, "windows", "gnu" | "gnullvm"] => Some(format!("{arch}-w64-mingw32")),
        [_, _, "linux", env] => Some(format!("{arch}-linux-{env}")),
        [_, "linux", env] => Some(format!("{arch}-linux-{env}")),
        [_, _, "none", env] => Some(format!("{arch}-none-{env}")),
        _ => None,
    }
}

/// A command from one variable: a path that exists is the program itself
/// (spaces and all), anything else splits into program and arguments.
fn split_command(value: &str) -> Vec<String> {
    let value = value.trim();
    if Path::new(value).is_file() {
        return vec![value.to_string()];
    }
    split_flags(value)
}

pub(super) fn split_flags(value: &str) -> Vec<String> {
    value.split_whitespace().map(String::from).collect()
}

/// `g++` for `/usr/bin/g++`, `cl` for `C:\...\cl.exe`, lower case.
fn stem(program: &str) -> String {
    let name = program.rsplit(['/', '\\']).next().unwrap_or(program).to_ascii_lowercase();
    name.strip_suffix(".exe").map(String::from).unwrap_or(name)
}

pub(super) fn ask_compiler(cxx: &[String], question: Question) -> String {
    let mut cmd = Command::new(&cxx[0]);
    cmd.args(&cxx[1..]).stderr(Stdio::null()).stdout(Stdio::piped());
    match question {
        Question::Version => {
            cmd.arg("--version").stdin(Stdio::null());
            cmd.output().map(|o| String::from_utf8_lossy(&o.stdout).into_owned()).unwrap_or_default()
        }
        Question::FileName(name) => {
            cmd.arg(format!("-print-file-name={name}")).stdin(Stdio::null());
            cmd.output().map(|o| String::from_utf8_lossy(&o.stdout).trim().to_string()).unwrap_or_default()
        }
        Question::Libcxx => {
            cmd.args(["-x", "c++", "-E", "-dM", "-"]).stdin(Stdio::piped());
            cmd.spawn()
                .and_then(|mut child| {
                    if let Some(mut stdin) = child.stdin.take() {
                        stdin.write_all(b"#include <cstddef>\n")?;
                    }
                    child.wait_with_output()
                })
                .map(|o| String::from_utf8_lossy(&o.stdout).into_owned())
                .unwrap_or_default()
        }
    }
}
