//! Finding the compiler and archiver for one side of a build: pure
//! functions of the environment, so that the commands for each platform
//! can be checked anywhere.

use super::flags::level;
use super::Side;
use std::ffi::OsString;
use std::io::Write;
use std::path::Path;
use std::process::{Command, Output, Stdio};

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
    /// Whether the command is installed: its path on PATH, or nothing.
    /// Answered without running it.
    Installed,
}

/// The compiler and archiver for one side of a build, with their flags.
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
    /// Variables the compiler and archiver run with, over the build's own
    /// (MSVC found outside a developer prompt: `msvc.rs`).
    pub env: Vec<(OsString, OsString)>,
    /// The compilers looked for on PATH, when none of them is there.
    pub(super) searched: Vec<String>,
    /// The names of the variables looked at, for cargo to watch.
    consulted: Vec<String>,
}

/// Programs that run the compiler named after them.
const WRAPPERS: &[&str] = &["ccache", "sccache", "cachepot", "buildcache", "distcc", "icecc"];

impl Toolchain {
    /// `vars` reads the environment; `ask` runs the compiler given as its
    /// command with a question, returning what it printed (or nothing).
    pub fn discover(
        vars: &dyn Fn(&str) -> Option<String>,
        side: Side,
        ask: &dyn Fn(&[String], Question) -> String,
    ) -> Toolchain {
        let host = vars("HOST").unwrap_or_default();
        let triple = match side {
            Side::Host => host.clone(),
            Side::Target => match vars("TARGET") {
                Some(target) => target,
                None => host.clone(),
            },
        };
        let cross = triple != host;
        let kind = if cross { "TARGET" } else { "HOST" };
        let mut consulted = Vec::new();
        // The value and the name it was found under.
        let mut lookup = |var: &str| -> Option<(String, String)> {
            let names = vec![
                format!("{var}_{triple}"),
                format!("{var}_{}", underscored(&triple)),
                format!("{kind}_{var}"),
                var.to_string(),
            ];
            let mut found = None;
            for name in names {
                if found.is_none() {
                    if let Some(value) = vars(&name) {
                        found = Some((name.clone(), value));
                    }
                }
                consulted.push(name);
            }
            found
        };
        let msvc = triple.ends_with("-msvc");
        let prefix = if cross { cross_prefix(&triple) } else { None };
        let cxx_var = unless_blank(lookup("CXX"));
        let flags_var = lookup("CXXFLAGS");
        let ar_var = unless_blank(lookup("AR"));
        let ar_flags_var = value_of(lookup("ARFLAGS"));
        // Set but empty: link no C++ standard library at all.
        let stdlib_var = value_of(lookup("CXXSTDLIB"));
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
        let mut searched = Vec::new();
        let mut cxx = match cxx_var {
            Some(v) => split_command(&v),
            None => vec![installed(default_cxx, ask, &mut searched)],
        };
        if compiler_at(&cxx).unwrap_or(0) == 0 {
            // Rust's compiler cache caches C++ too, as the cc crate lets it.
            if let Some(wrapper) = vars("RUSTC_WRAPPER") {
                if ["sccache", "cachepot", "buildcache"].contains(&stem(&wrapper).as_str()) {
                    cxx.insert(0, wrapper);
                }
            }
        }
        let name = match compiler_at(&cxx) {
            Some(at) => stem(&cxx[at]),
            None => String::new(),
        };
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
            let mut flags = split_flags(value);
            if !flags.is_empty() {
                flag_vars.push(name);
                user_flags.append(&mut flags);
            }
        };
        if let Some((name, value)) = flags_var {
            add(name, &value);
        }
        if let Some(value) = vars("ZARNEL_CXXFLAGS") {
            add("ZARNEL_CXXFLAGS".into(), &value);
        }
        consulted.push("ZARNEL_CXXFLAGS".into());
        let ar = match ar_var {
            Some(v) => split_command(&v),
            None if family == Family::Msvc => vec!["lib.exe".to_string()],
            None => match &prefix {
                Some(p) => vec![format!("{p}-ar")],
                None => vec!["ar".to_string()],
            },
        };
        // The C runtime Rust links against: the static one only when asked.
        let mut crt_static = false;
        if !cross && vars("TARGET").as_deref() == Some(triple.as_str()) {
            if let Some(features) = vars("CARGO_CFG_TARGET_FEATURE") {
                for feature in features.split(',') {
                    crt_static |= feature == "crt-static";
                }
            }
        }
        Toolchain {
            cxx,
            family,
            triple,
            user_flags,
            flag_vars,
            ar,
            ar_flags: match ar_flags_var {
                Some(v) => split_flags(&v),
                None => Vec::new(),
            },
            stdlib_override: stdlib_var,
            level: level(family, clang_cl),
            crt_static,
            cross,
            env: Vec::new(),
            searched,
            consulted,
        }
    }

    /// The compiler without the wrappers before it: what to ask about its
    /// installation and to link with, which no cache serves.
    pub fn compiler(&self) -> &[String] {
        &self.cxx[compiler_at(&self.cxx).unwrap_or(0)..]
    }

    pub fn consulted(&self) -> &[String] {
        &self.consulted
    }
}

/// The default compiler, or where it is not installed the first of the
/// others that is, in the order a user expects: `c++` names the system's
/// compiler, which is missing where only clang is installed, and GCC comes
/// first where both are (it is the usual `c++`). `searched` gets them all
/// when none is there, for the message that says what to install.
fn installed(default: String, ask: &dyn Fn(&[String], Question) -> String, searched: &mut Vec<String>) -> String {
    let names: &[&str] = match default.as_str() {
        "c++" => &["c++", "g++", "clang++"],
        "g++" => &["g++", "clang++"],
        _ => &[],
    };
    for name in names {
        searched.push(name.to_string());
        if !ask(&searched[searched.len() - 1..], Question::Installed).is_empty() {
            let found = searched.pop();
            searched.clear();
            return match found {
                Some(found) => found,
                None => default,
            };
        }
    }
    default
}

/// The prefix of a cross toolchain's programs for a Rust target triple, as
/// Debian and most distributions name them (`aarch64-linux-gnu-g++`).
pub fn cross_prefix(triple: &str) -> Option<String> {
    let mut parts = Vec::new();
    for part in triple.split('-') {
        parts.push(part);
    }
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
    let mut flags = Vec::new();
    for flag in value.split_whitespace() {
        flags.push(flag.to_string());
    }
    flags
}

/// Where the compiler stands in a command, after the wrappers.
fn compiler_at(cxx: &[String]) -> Option<usize> {
    for (at, word) in cxx.iter().enumerate() {
        if !WRAPPERS.contains(&stem(word).as_str()) {
            return Some(at);
        }
    }
    None
}

/// The value of a variable found, if it is more than blanks.
fn unless_blank(found: Option<(String, String)>) -> Option<String> {
    match found {
        Some((_, value)) if !value.trim().is_empty() => Some(value),
        _ => None,
    }
}

fn value_of(found: Option<(String, String)>) -> Option<String> {
    match found {
        Some((_, value)) => Some(value),
        None => None,
    }
}

/// `x86_64_unknown_linux_gnu` for `x86_64-unknown-linux-gnu`.
fn underscored(triple: &str) -> String {
    let mut name = String::new();
    for c in triple.chars() {
        name.push(if c == '-' { '_' } else { c });
    }
    name
}

/// `g++` for `/usr/bin/g++`, `cl` for `C:\...\cl.exe`, lower case.
pub(super) fn stem(program: &str) -> String {
    let bytes = program.as_bytes();
    let mut start = 0;
    for i in 0..bytes.len() {
        if bytes[i] == b'/' || bytes[i] == b'\\' {
            start = i + 1;
        }
    }
    let mut name = program[start..].to_ascii_lowercase();
    if name.ends_with(".exe") {
        name.truncate(name.len() - 4);
    }
    name
}

pub(super) fn ask_compiler(cxx: &[String], question: Question) -> String {
    let mut cmd = Command::new(&cxx[0]);
    for word in &cxx[1..] {
        cmd.arg(word);
    }
    cmd.stderr(Stdio::null()).stdout(Stdio::piped());
    let (output, trim) = match question {
        Question::Installed => return on_path(&cxx[0]),
        Question::Version => {
            cmd.arg("--version").stdin(Stdio::null());
            (cmd.output(), false)
        }
        Question::FileName(name) => {
            cmd.arg(format!("-print-file-name={name}")).stdin(Stdio::null());
            (cmd.output(), true)
        }
        Question::Libcxx => {
            for word in &["-x", "c++", "-E", "-dM", "-"] {
                cmd.arg(word);
            }
            cmd.stdin(Stdio::piped());
            (preprocess(&mut cmd, b"#include <cstddef>\n"), false)
        }
    };
    let stdout = match output {
        Ok(output) => output.stdout,
        Err(_) => return String::new(),
    };
    let text = String::from_utf8_lossy(&stdout);
    if trim {
        text.trim().to_string()
    } else {
        text.into_owned()
    }
}

/// Where `program` is on PATH (with `.exe` on Windows), or nothing.
fn on_path(program: &str) -> String {
    let path = match std::env::var_os("PATH") {
        Some(path) => path,
        None => return String::new(),
    };
    for dir in std::env::split_paths(&path) {
        let mut file = dir.join(program);
        if cfg!(windows) {
            file.set_extension("exe");
        }
        if file.is_file() {
            return file.display().to_string();
        }
    }
    String::new()
}

/// Runs `cmd` with `input` on its standard input.
fn preprocess(cmd: &mut Command, input: &[u8]) -> std::io::Result<Output> {
    let mut child = cmd.spawn()?;
    if let Some(mut stdin) = child.stdin.take() {
        stdin.write_all(input)?;
    }
    child.wait_with_output()
}
