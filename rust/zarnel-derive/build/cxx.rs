//! Compiles a directory tree of C++20 sources into a static library for a
//! build script, and tells cargo to link it: the engine into the derive
//! macro here, and the same sources with more into other crates of the
//! workspace, each through `#[path]` on this file.
//!
//! The compiler is found as the rest of the ecosystem finds one, so that a
//! cross build, a cache wrapper or a Windows toolchain set up for other
//! crates works here too:
//!
//! - `CXX_<triple>`, `CXX_<triple_with_underscores>`, `HOST_CXX` or
//!   `TARGET_CXX`, then `CXX`; the first one set wins. The same goes for
//!   `CXXFLAGS`, `AR`, `ARFLAGS` and `CXXSTDLIB`. `HOST_` applies when the
//!   library is built for the machine the build runs on, which is always the
//!   case for a proc macro (its build script sees `TARGET` equal to `HOST`).
//! - A command with several words runs its first word with the rest as
//!   arguments (`CXX="ccache g++"`); `RUSTC_WRAPPER=sccache` also wraps the
//!   C++ compiler.
//! - GCC and Clang (MinGW and Apple's included) get GCC-style flags,
//!   `cl.exe` and `clang-cl` their own.
//!
//! No dependency: a build script that needs crates starts only once they
//! are built, and that wait is on the critical path of every cold build.
//!
//! The sources are compiled as a few unity files, each `#include`-ing a group
//! of them by absolute path (so diagnostics name the real files), one per
//! compiler that cargo's jobserver lets run when the script starts: the
//! script's own job runs one, each further one takes a token. The standard
//! headers every file pulls in cost more to compile than most files
//! themselves, and a unity file parses them once.

use std::env;
use std::ffi::{OsStr, OsString};
use std::fs::{self, File};
use std::io::Write;
use std::path::{Path, PathBuf};
use std::process::{Child, Command, Stdio};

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
fn level(family: Family, clang_cl: bool) -> &'static str {
    match family {
        Family::Gnu => "-Og",
        Family::Clang => "-O0",
        Family::Msvc if clang_cl => "/Od",
        Family::Msvc => "/O1",
    }
}

/// The least code a unit is given, in statements (see `cost`): below about
/// this much, the standard headers every unit parses cost more than its own
/// code.
const UNIT_STATEMENTS: u64 = 250;

/// Which machine the library is for: a proc macro and a build tool run on
/// the host, a crate's normal code on the target.
#[derive(Clone, Copy, Debug, PartialEq, Eq)]
pub enum Side {
    Host,
    Target,
}

/// Compiles every `*.cpp` directly in `dirs` into the static library
/// `name`, with `include` as the include directory, and prints the cargo
/// directives that link it and the C++ standard library. Fails the build
/// with one clear message on any error.
pub fn build(name: &str, include: &Path, dirs: &[PathBuf], side: Side) {
    let out = PathBuf::from(env::var_os("OUT_DIR").expect("OUT_DIR"));
    let vars = |name: &str| env::var(name).ok();
    let toolchain = Toolchain::discover(&vars, side, &ask_compiler);

    let mut sources = Vec::new();
    for dir in dirs {
        for path in list(dir) {
            if path.extension().map_or(false, |e| e == "cpp") {
                let size = cost(&path);
                sources.push((path, size));
            }
        }
    }
    if sources.is_empty() {
        let dirs: Vec<String> = dirs.iter().map(|d| d.display().to_string()).collect();
        fail(&format!("no C++ sources found in {}", dirs.join(", ")));
    }

    let parallel = std::thread::available_parallelism().map(|n| n.get()).unwrap_or(1);
    // Cargo's share of the machine for this script: how many units to cut.
    let num_jobs = env::var("NUM_JOBS").ok().and_then(|n| n.parse().ok()).unwrap_or(parallel);
    let total: u64 = sources.iter().map(|s| s.1).sum();
    let most = parallel.min(num_jobs).min(sources.len()).min((total / UNIT_STATEMENTS) as usize).max(1);
    let mut tokens = Tokens::from_env(num_jobs);
    // As many units as compilers can run now: every unit repeats the
    // standard headers, so units for tokens that are busy elsewhere (rustc
    // holds them while it generates code) would only add work.
    tokens.acquire_up_to(most - 1);
    let units = tokens.held() + 1;

    let objects = out.join(format!("{name}-obj"));
    fs::create_dir_all(&objects).unwrap_or_else(|e| fail(&format!("cannot create {}: {e}", objects.display())));
    let jobs = unity_jobs(name, &sources, units, &objects, &toolchain);
    let results = run_all(&toolchain, include, &jobs, &mut tokens);
    let jobs = settle(&toolchain, include, &out, jobs, results, &mut tokens);

    let library = out.join(toolchain.library_file(name));
    let _ = fs::remove_file(&library); // `ar r` would keep stale members
    let objects: Vec<&Path> = jobs.iter().map(|j| j.object.as_path()).collect();
    let archive = toolchain.archive(&library, &objects);
    match run_logged(&archive, &out.join(format!("{name}-ar.log"))) {
        Ok((true, _)) => {}
        Ok((false, log)) => {
            let _ = std::io::stderr().write_all(&log);
            fail(&format!("archiving with `{}` failed (its messages are above; AR selects another archiver)", show(&archive[0])));
        }
        Err(e) => fail(&format!("could not run the archiver `{}`: {e} (AR selects another)", show(&archive[0]))),
    }

    // Only once it worked: a failing script's output is shown in full, and
    // the error should not sit below a screen of these.
    for var in toolchain.consulted() {
        println!("cargo:rerun-if-env-changed={var}");
    }
    println!("cargo:rerun-if-env-changed=ZARNEL_CXXFLAGS");
    for dir in dirs {
        // Cargo scans a directory for changes to anything inside it.
        println!("cargo:rerun-if-changed={}", dir.display());
    }
    println!("cargo:rustc-link-search=native={}", out.display());
    println!("cargo:rustc-link-lib=static={name}");
    if let Some(stdlib) = toolchain.stdlib(&ask_compiler) {
        println!("cargo:rustc-link-lib={stdlib}");
    }
}

// ---------------------------------------------------------------------------
// Discovery and flags: pure functions of the environment, so that the
// commands for each platform can be checked anywhere.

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
    pub ar: Vec<String>,
    pub ar_flags: Vec<String>,
    /// `CXXSTDLIB` when set (empty: link none).
    pub stdlib_override: Option<String>,
    /// The optimisation flag, before the user's.
    pub level: &'static str,
    crt_static: bool,
    cross: bool,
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
        let mut lookup = |var: &str| -> Option<String> {
            let names = [format!("{var}_{triple}"), format!("{var}_{}", triple.replace('-', "_")), format!("{kind}_{var}"), var.to_string()];
            let mut found = None;
            for name in names {
                if found.is_none() {
                    found = vars(&name);
                }
                consulted.push(name);
            }
            found
        };
        let msvc = triple.ends_with("-msvc");
        let prefix = if cross { cross_prefix(&triple) } else { None };
        let blank = |v: &String| v.trim().is_empty();
        let cxx_var = lookup("CXX").filter(|v| !blank(v));
        let flags_var = lookup("CXXFLAGS");
        let ar_var = lookup("AR").filter(|v| !blank(v));
        let ar_flags_var = lookup("ARFLAGS");
        // Set but empty: link no C++ standard library at all.
        let stdlib_var = lookup("CXXSTDLIB");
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
        let mut user_flags: Vec<String> = flags_var.map(|v| split_flags(&v)).unwrap_or_default();
        user_flags.extend(vars("ZARNEL_CXXFLAGS").map(|v| split_flags(&v)).unwrap_or_default());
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
            ar,
            ar_flags: ar_flags_var.map(|v| split_flags(&v)).unwrap_or_default(),
            stdlib_override: stdlib_var,
            level: level(family, clang_cl),
            crt_static,
            cross,
            consulted,
        }
    }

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
    /// compiler takes C++20 and has the parts of its library the sources use.
    pub fn probe(&self, source: &Path) -> Vec<OsString> {
        let mut cmd: Vec<OsString> = self.cxx.iter().map(OsString::from).collect();
        cmd.extend(self.language_flags().into_iter().map(OsString::from));
        cmd.extend(self.user_flags.iter().map(OsString::from));
        cmd.push(if self.family == Family::Msvc { "/Zs" } else { "-fsyntax-only" }.into());
        cmd.push(source.into());
        cmd
    }

    /// Flags that select the language and the target.
    fn language_flags(&self) -> Vec<String> {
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

    /// The C++ standard library to link: `CXXSTDLIB` when set, none for
    /// MSVC (its runtime links itself), libc++ where it is the platform's
    /// or the compiler's choice, libstdc++ elsewhere.
    pub fn stdlib(&self, ask: &dyn Fn(&[String], Question) -> String) -> Option<String> {
        if let Some(lib) = &self.stdlib_override {
            return Some(lib.clone()).filter(|l| !l.is_empty());
        }
        let t = &self.triple;
        if self.family == Family::Msvc || t.contains("msvc") {
            return None;
        }
        if t.contains("apple") || t.contains("freebsd") || t.contains("openbsd") {
            return Some("c++".into());
        }
        if t.contains("android") {
            return Some("c++_shared".into());
        }
        if let Some(choice) = self.user_flags.iter().rev().find_map(|f| f.strip_prefix("-stdlib=")) {
            return Some(if choice == "libc++" { "c++" } else { "stdc++" }.into());
        }
        if self.family == Family::Clang && ask(&self.cxx, Question::Libcxx).contains("_LIBCPP_VERSION") {
            return Some("c++".into());
        }
        Some("stdc++".into())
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

fn split_flags(value: &str) -> Vec<String> {
    value.split_whitespace().map(String::from).collect()
}

/// `g++` for `/usr/bin/g++`, `cl` for `C:\...\cl.exe`, lower case.
fn stem(program: &str) -> String {
    let name = program.rsplit(['/', '\\']).next().unwrap_or(program).to_ascii_lowercase();
    name.strip_suffix(".exe").map(String::from).unwrap_or(name)
}

fn joined(flag: &str, path: &Path) -> OsString {
    let mut s = OsString::from(flag);
    s.push(path);
    s
}

fn show(word: &OsStr) -> String {
    word.to_string_lossy().into_owned()
}

fn ask_compiler(cxx: &[String], question: Question) -> String {
    let mut cmd = Command::new(&cxx[0]);
    cmd.args(&cxx[1..]).stderr(Stdio::null()).stdout(Stdio::piped());
    match question {
        Question::Version => {
            cmd.arg("--version").stdin(Stdio::null());
            cmd.output().map(|o| String::from_utf8_lossy(&o.stdout).into_owned()).unwrap_or_default()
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

// ---------------------------------------------------------------------------
// Units.

/// One compiler run: a source file, or a unity file including several.
struct Job {
    source: PathBuf,
    object: PathBuf,
    /// The sources it compiles, as `dir/x.cpp` and as paths.
    files: Vec<String>,
    paths: Vec<PathBuf>,
    size: u64,
}

/// What a source costs to compile, roughly: its statements, counted as its
/// semicolons. Bytes would weigh a table of numbers (many bytes, one
/// statement, next to nothing to compile) like a file of code.
fn cost(path: &Path) -> u64 {
    fs::read(path).map_or(0, |text| text.iter().filter(|&&b| b == b';').count() as u64)
}

/// The sources (with their costs) as at most `k` units of similar cost, as
/// indices: the costliest first, each to the unit with the least so far
/// (the first of equals), so that the few expensive sources get a unit each
/// when there are units enough; costs are rough, and a unit of two of them
/// would be the last to finish. Each unit lists its sources in directory
/// order. What the headers add is the same for every unit.
pub fn chunks(sizes: &[u64], k: usize) -> Vec<Vec<usize>> {
    let k = k.max(1).min(sizes.len().max(1));
    let mut order: Vec<usize> = (0..sizes.len()).collect();
    order.sort_by_key(|&i| (std::cmp::Reverse(sizes[i]), i));
    let mut units: Vec<(u64, Vec<usize>)> = vec![(0, Vec::new()); k];
    for i in order {
        let least = (0..k).min_by_key(|&u| (units[u].0, u)).unwrap_or(0);
        units[least].0 += sizes[i];
        units[least].1.push(i);
    }
    let mut out: Vec<Vec<usize>> = units
        .into_iter()
        .map(|(_, mut unit)| {
            unit.sort_unstable();
            unit
        })
        .filter(|unit| !unit.is_empty())
        .collect();
    out.sort();
    out
}

fn unity_jobs(name: &str, sources: &[(PathBuf, u64)], units: usize, dir: &Path, toolchain: &Toolchain) -> Vec<Job> {
    let ext = toolchain.object_extension();
    let sizes: Vec<u64> = sources.iter().map(|s| s.1).collect();
    // A path that `#include "..."` cannot spell is compiled by itself.
    let spellable = |p: &Path| !include_path(p).iter().any(|&c| c == b'"' || c == b'\n' || c == b'\r');
    let mut groups = Vec::new();
    for chunk in chunks(&sizes, units) {
        let (fine, odd): (Vec<usize>, Vec<usize>) = chunk.into_iter().partition(|&f| spellable(&sources[f].0));
        groups.push(fine);
        groups.extend(odd.into_iter().map(|f| vec![f]));
    }
    groups.retain(|g| !g.is_empty());
    groups
        .into_iter()
        .enumerate()
        .map(|(i, group)| {
            let object = dir.join(format!("{name}_{i}.{ext}"));
            let paths: Vec<PathBuf> = group.iter().map(|&f| sources[f].0.clone()).collect();
            let files = paths.iter().map(|p| relative_name(p)).collect();
            let size = group.iter().map(|&f| sources[f].1).sum();
            let source = if let [only] = paths.as_slice() {
                only.clone()
            } else {
                let unity = dir.join(format!("{name}_{i}.cpp"));
                let mut text = Vec::new();
                for path in &paths {
                    text.extend_from_slice(b"#include \"");
                    text.extend_from_slice(&include_path(path));
                    text.extend_from_slice(b"\"\n");
                }
                // Unchanged text keeps its time stamp, for compiler caches.
                if fs::read(&unity).ok().as_ref() != Some(&text) {
                    fs::write(&unity, &text).unwrap_or_else(|e| fail(&format!("cannot write {}: {e}", unity.display())));
                }
                unity
            };
            Job { source, object, files, paths, size }
        })
        .collect()
}

/// `host/x.cpp` for a source at `.../host/x.cpp`.
fn relative_name(path: &Path) -> String {
    let dir = path.parent().and_then(|p| p.file_name()).unwrap_or_default();
    format!("{}/{}", dir.to_string_lossy(), path.file_name().unwrap_or_default().to_string_lossy())
}

/// The path as the bytes of an `#include` name.
fn include_path(path: &Path) -> Vec<u8> {
    #[cfg(unix)]
    {
        use std::os::unix::ffi::OsStrExt;
        path.as_os_str().as_bytes().to_vec()
    }
    #[cfg(not(unix))]
    {
        // Every Windows compiler takes `/` as a separator; `\` in an
        // include name is left to the implementation.
        path.to_string_lossy().replace('\\', "/").into_bytes()
    }
}

fn list(dir: &Path) -> Vec<PathBuf> {
    let entries = fs::read_dir(dir).unwrap_or_else(|e| fail(&format!("cannot read {}: {e}", dir.display())));
    let mut files: Vec<PathBuf> = entries.filter_map(|e| e.ok().map(|e| e.path())).filter(|p| p.is_file()).collect();
    files.sort();
    files
}

// ---------------------------------------------------------------------------
// Running the compilers.

/// How a job ended: its success, or that its compiler could not be run.
enum Outcome {
    Done(bool),
    NotRun(std::io::Error),
}

/// Each job's compiler output goes to a file beside its object: a pipe
/// nobody reads while the job runs would stall a chatty compiler.
fn log_path(job: &Job) -> PathBuf {
    job.object.with_extension("log")
}

/// Runs the jobs, the biggest first so that none is left to run alone at
/// the end, as many at once as the tokens allow. Every token taken is given
/// back before it returns.
fn run_all(toolchain: &Toolchain, include: &Path, jobs: &[Job], tokens: &mut Tokens) -> Vec<Outcome> {
    let mut order: Vec<usize> = (0..jobs.len()).collect();
    order.sort_by_key(|&j| std::cmp::Reverse(jobs[j].size));
    let mut outcomes: Vec<Option<Outcome>> = jobs.iter().map(|_| None).collect();
    let mut running: Vec<(usize, Child)> = Vec::new();
    let mut next = 0;
    let mut broken = false;
    loop {
        let mut i = 0;
        while i < running.len() {
            match running[i].1.try_wait() {
                Ok(None) => i += 1,
                finished => {
                    let (j, _) = running.swap_remove(i);
                    outcomes[j] = Some(Outcome::Done(finished.map_or(false, |s| s.map_or(false, |s| s.success()))));
                }
            }
        }
        let waiting = if broken { 0 } else { order.len() - next };
        // One compiler runs on the script's own token, each other on one
        // taken; what no job needs goes back at once.
        while tokens.held() > 0 && tokens.held() + 1 > running.len() + waiting {
            tokens.release();
        }
        while !broken && next < order.len() && (running.len() < tokens.held() + 1 || tokens.acquire()) {
            let j = order[next];
            next += 1;
            match spawn_logged(&toolchain.compile(include, &jobs[j].source, &jobs[j].object), &log_path(&jobs[j])) {
                Ok(child) => running.push((j, child)),
                Err(e) => {
                    outcomes[j] = Some(Outcome::NotRun(e));
                    // A compiler that cannot start will not start for the
                    // next job either.
                    broken = true;
                    for (_, child) in &mut running {
                        let _ = child.kill();
                    }
                }
            }
        }
        if running.is_empty() && (broken || next == order.len()) {
            break;
        }
        std::thread::sleep(std::time::Duration::from_millis(3));
    }
    tokens.release_all();
    outcomes.into_iter().map(|o| o.unwrap_or(Outcome::Done(false))).collect()
}

fn spawn_logged(cmd: &[OsString], log: &Path) -> std::io::Result<Child> {
    let file = File::create(log)?;
    Command::new(&cmd[0]).args(&cmd[1..]).stdin(Stdio::null()).stdout(file.try_clone()?).stderr(file).spawn()
}

fn run_logged(cmd: &[OsString], log: &Path) -> std::io::Result<(bool, Vec<u8>)> {
    let status = spawn_logged(cmd, log)?.wait()?;
    Ok((status.success(), fs::read(log).unwrap_or_default()))
}

/// The jobs whose objects make the library, once every file compiled.
///
/// A compiler that cannot be run, or that lacks C++20, ends the build with
/// one message saying what to install. A unity file that failed is compiled
/// again file by file: a real error is then reported against its own file,
/// without the errors it causes in the files included after it; and files
/// that compile alone but not together (a clash of names between them)
/// still build, with a warning.
fn settle(toolchain: &Toolchain, include: &Path, out: &Path, jobs: Vec<Job>, outcomes: Vec<Outcome>, tokens: &mut Tokens) -> Vec<Job> {
    let mut failed = Vec::new();
    for outcome in &outcomes {
        match outcome {
            Outcome::NotRun(e) => needs_compiler(toolchain, &format!("could not run `{}`: {e}", toolchain.cxx.join(" ")), b""),
            Outcome::Done(ok) => failed.push(!ok),
        }
    }
    if !failed.contains(&true) {
        return jobs;
    }
    check_cxx20(toolchain, out);
    let mut kept = Vec::new();
    let mut alone = Vec::new();
    let mut errors = Vec::new();
    for (job, failed) in jobs.into_iter().zip(failed) {
        if !failed {
            kept.push(job);
        } else if job.paths.len() == 1 {
            errors.push(job);
        } else {
            for (n, (file, path)) in job.files.into_iter().zip(job.paths).enumerate() {
                let object = job.object.with_file_name(format!("{}_{n}.{}", stem_of(&job.object), toolchain.object_extension()));
                let size = cost(&path);
                alone.push(Job { source: path.clone(), object, files: vec![file], paths: vec![path], size });
            }
        }
    }
    let outcomes = run_all(toolchain, include, &alone, tokens);
    for (job, outcome) in alone.into_iter().zip(outcomes) {
        match outcome {
            Outcome::Done(true) => kept.push(job),
            _ => errors.push(job),
        }
    }
    if errors.is_empty() {
        println!(
            "cargo:warning={}: some sources compile one by one but not in one unity file; \
             give the helpers they define alike (in anonymous namespaces too) different names",
            package()
        );
        return kept;
    }
    let stderr = std::io::stderr();
    let mut err = stderr.lock();
    for job in &errors {
        let _ = err.write_all(&fs::read(log_path(job)).unwrap_or_default());
    }
    drop(err);
    let files: Vec<&str> = errors.iter().flat_map(|j| j.files.iter().map(String::as_str)).collect();
    fail(&format!("compiling with `{}` failed in {} (the compiler's messages are above)", toolchain.cxx.join(" "), files.join(", ")));
}

fn stem_of(path: &Path) -> String {
    path.file_stem().unwrap_or_default().to_string_lossy().into_owned()
}

/// Fails with what to install when the compiler cannot take the C++20 the
/// sources need: run only after a compile failed, so a working build pays
/// nothing for it.
fn check_cxx20(toolchain: &Toolchain, out: &Path) {
    let probe = out.join("cxx20_probe.cpp");
    let program = "#if (defined(_MSVC_LANG) ? _MSVC_LANG : __cplusplus) < 202002L\n#error C++20 required\n#endif\n\
                   #include <concepts>\n#include <span>\n#include <string_view>\n\
                   template <std::integral T> constexpr T twice(T x) { return 2 * x; }\n\
                   static_assert(twice(2) == 4);\n\
                   int probe(std::span<const int> s) { return s.empty() ? 0 : s[0]; }\n";
    if fs::write(&probe, program).is_err() {
        return;
    }
    match run_logged(&toolchain.probe(&probe), &out.join("cxx20_probe.log")) {
        Ok((true, _)) => {}
        Ok((false, log)) => needs_compiler(toolchain, &format!("`{}` cannot compile C++20; its messages follow", toolchain.cxx.join(" ")), &log),
        Err(e) => needs_compiler(toolchain, &format!("could not run `{}`: {e}", toolchain.cxx.join(" ")), b""),
    }
}

fn needs_compiler(toolchain: &Toolchain, why: &str, details: &[u8]) -> ! {
    let install = match toolchain.family {
        Family::Msvc => "Visual Studio 2019 16.11 or later, from a developer prompt",
        _ if toolchain.triple.contains("apple") => "Xcode 14.3 or later (xcode-select --install)",
        _ => "g++ 11 or later, or clang 14 or later",
    };
    let var = if toolchain.cross { "TARGET_CXX" } else { "HOST_CXX or CXX" };
    let message = format!("{} needs a C++20 compiler: install {install}, or set {var} to one ({why})", package());
    println!("cargo:warning={message}");
    eprintln!("error: {message}");
    let _ = std::io::stderr().write_all(details);
    std::process::exit(1);
}

fn package() -> String {
    env::var("CARGO_PKG_NAME").unwrap_or_else(|_| "this crate".into())
}

fn fail(message: &str) -> ! {
    // Cargo shows a failing build script's output; the `error:` line is
    // what a user looks for in it, the warning what cargo shows first.
    println!("cargo:warning={message}");
    eprintln!("error: {message}");
    std::process::exit(1);
}

// ---------------------------------------------------------------------------
// Cargo's jobserver.

/// Where cargo's jobserver is, from a `MAKEFLAGS`-style value.
#[derive(Debug, PartialEq, Eq)]
pub enum Auth {
    /// `--jobserver-auth=R,W`: inherited pipe descriptors.
    Fds(u32, u32),
    /// `--jobserver-auth=fifo:PATH`.
    Fifo(PathBuf),
    /// A Windows semaphore's name, or anything else.
    Other(String),
}

pub fn jobserver_auth(makeflags: &str) -> Option<Auth> {
    let value = makeflags
        .split_whitespace()
        .filter_map(|w| w.strip_prefix("--jobserver-auth=").or_else(|| w.strip_prefix("--jobserver-fds=")))
        .next_back()?;
    if let Some(path) = value.strip_prefix("fifo:") {
        return Some(Auth::Fifo(PathBuf::from(path)));
    }
    let mut fds = value.splitn(2, ',').map(|n| n.parse::<u32>().ok());
    match (fds.next().flatten(), fds.next().flatten()) {
        (Some(r), Some(w)) => Some(Auth::Fds(r, w)),
        _ => Some(Auth::Other(value.to_string())),
    }
}

/// The tokens this script holds beyond its own implicit one.
pub struct Tokens {
    source: Source,
    held: usize,
}

enum Source {
    /// Cargo's jobserver, read without blocking.
    Pipe { read: File, write: File },
    /// No jobserver to ask: at most this many compilers at once.
    Fixed(usize),
}

impl Tokens {
    /// Cargo's jobserver when there is one this script can use safely;
    /// `NUM_JOBS` compilers when there is none (the script was run alone);
    /// only the implicit token when there is one it cannot use.
    fn from_env(num_jobs: usize) -> Tokens {
        let flags = ["CARGO_MAKEFLAGS", "MAKEFLAGS", "MFLAGS"].iter().find_map(|v| env::var(v).ok());
        Tokens::new(flags.as_deref().and_then(jobserver_auth), num_jobs)
    }

    pub fn new(auth: Option<Auth>, num_jobs: usize) -> Tokens {
        let source = match auth {
            None => Source::Fixed(num_jobs.max(1)),
            Some(auth) => open_jobserver(&auth).unwrap_or(Source::Fixed(1)),
        };
        Tokens { source, held: 0 }
    }

    /// Takes up to `n` tokens that are free now or within a few
    /// milliseconds (cargo may be just handing them back).
    pub fn acquire_up_to(&mut self, n: usize) {
        let mut misses = 0;
        while self.held < n && misses < 3 {
            if !self.acquire() {
                misses += 1;
                std::thread::sleep(std::time::Duration::from_millis(2));
            }
        }
    }

    pub fn held(&self) -> usize {
        self.held
    }

    /// Takes one more token if one is free now; never waits.
    pub fn acquire(&mut self) -> bool {
        let got = match &mut self.source {
            Source::Fixed(n) => self.held + 1 < *n,
            // Cargo's tokens are all alike: what goes back is any byte.
            Source::Pipe { read, .. } => matches!(std::io::Read::read(read, &mut [0u8; 1]), Ok(1)),
        };
        if got {
            self.held += 1;
        }
        got
    }

    pub fn release(&mut self) {
        if self.held == 0 {
            return;
        }
        self.held -= 1;
        if let Source::Pipe { write, .. } = &mut self.source {
            // A token that cannot be written back is lost to the build,
            // which then runs with one job fewer; nothing better is left.
            let _ = write.write_all(b"|");
        }
    }

    pub fn release_all(&mut self) {
        while self.held > 0 {
            self.release();
        }
    }
}

impl Drop for Tokens {
    fn drop(&mut self) {
        self.release_all();
    }
}

/// Opens the jobserver for reads that never block, with no `unsafe`: a
/// blocked read could take a token after the script decided to exit, and
/// that token would be lost to the build. On Linux, opening `/dev/fd/N`
/// opens the pipe afresh, so the non-blocking mode stays with this script;
/// a fifo is opened by its path everywhere. Elsewhere, `None`.
fn open_jobserver(auth: &Auth) -> Option<Source> {
    let (read, write) = match auth {
        Auth::Fds(r, w) if cfg!(target_os = "linux") => (PathBuf::from(format!("/dev/fd/{r}")), PathBuf::from(format!("/dev/fd/{w}"))),
        Auth::Fifo(path) if cfg!(unix) => (path.clone(), path.clone()),
        _ => return None,
    };
    open_nonblocking(&read, &write)
}

#[cfg(unix)]
fn open_nonblocking(read: &Path, write: &Path) -> Option<Source> {
    use std::os::unix::fs::{FileTypeExt, OpenOptionsExt};
    // The descriptors must really be the jobserver's pipe: a MAKEFLAGS
    // inherited from an outer make may name descriptors that were closed,
    // or reused for something else.
    for path in [read, write] {
        if !fs::metadata(path).map_or(false, |m| m.file_type().is_fifo()) {
            return None;
        }
    }
    #[cfg(any(target_arch = "mips", target_arch = "mips64"))]
    const O_NONBLOCK: i32 = 0x80;
    #[cfg(any(target_arch = "sparc", target_arch = "sparc64"))]
    const O_NONBLOCK: i32 = 0x4000;
    #[cfg(all(target_os = "linux", not(any(target_arch = "mips", target_arch = "mips64", target_arch = "sparc", target_arch = "sparc64"))))]
    const O_NONBLOCK: i32 = 0o4000;
    #[cfg(all(not(target_os = "linux"), not(any(target_arch = "mips", target_arch = "mips64", target_arch = "sparc", target_arch = "sparc64"))))]
    const O_NONBLOCK: i32 = 0x0004; // the BSDs and macOS
    let read = fs::OpenOptions::new().read(true).custom_flags(O_NONBLOCK).open(read).ok()?;
    let write = fs::OpenOptions::new().write(true).open(write).ok()?;
    Some(Source::Pipe { read, write })
}

#[cfg(not(unix))]
fn open_nonblocking(_read: &Path, _write: &Path) -> Option<Source> {
    None
}
