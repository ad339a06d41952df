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
//! For the same reason the driver is written in plain loops, `match` and
//! small helpers of its own rather than iterator chains, `Option` and
//! `Result` combinators with closures, `join` and the standard sorts: each
//! of those is generic code that rustc builds anew for every type and
//! closure it is used with, at opt-level 0, before the first C++ compiler
//! can start (bench/README.md, "The build script's own compile").
//!
//! The sources are compiled as a few unity files, each `#include`-ing a group
//! of them by absolute path (so diagnostics name the real files), one per
//! compiler that cargo's jobserver lets run when the script starts: the
//! script's own job runs one, each further one takes a token. The standard
//! headers every file pulls in cost more to compile than most files
//! themselves, and a unity file parses them once.
//!
//! The parts, a file each: `discovery.rs` finds the compiler and archiver
//! from the environment, `flags.rs` holds each compiler family's command
//! lines, `runtime.rs` chooses how the C++ standard library is linked,
//! `units.rs` cuts the sources into unity files, `run.rs` runs the
//! compilers, `symbols.rs` checks that the library defines its entry
//! points, `failure.rs` says what went wrong, and `jobserver.rs` is the
//! client of cargo's jobserver. On Windows, `msvc.rs` finds Visual Studio's
//! compiler where no developer prompt has set it up.

pub mod discovery;
pub mod failure;
pub mod flags;
pub mod jobserver;
#[cfg(any(windows, test))]
pub mod msvc;
pub mod run;
pub mod runtime;
pub mod symbols;
pub mod units;

use discovery::{ask_compiler, Toolchain};
use failure::{not_linkable, not_utf8, show, Failure};
use jobserver::Tokens;
use run::{clear_partials, compile_task, finish, partial, run_all, run_logged, settle, Task};
use runtime::Runtime;
use std::env;
use std::ffi::{OsStr, OsString};
use std::fs;
use std::path::{Path, PathBuf};
use units::{cost, list, unity_jobs, UNIT_NAMES};

/// Which machine the library is for: a proc macro and a build tool run on
/// the host, a crate's normal code on the target.
#[derive(Clone, Copy)]
pub enum Side {
    Host,
    Target,
}

/// Compiles every `*.cpp` directly in `dirs` into the static library
/// `name`, with `include` as the include directory, and prints the cargo
/// directives that link it and the C++ standard library. `entries` are the
/// C functions its users call, which the library must define in machine
/// code. Fails the build with one clear message on any error.
///
/// `beside` are commands run on jobserver tokens alongside the compilers
/// (the derive's feature probe: a rustc of its own); what each printed on
/// its standard output comes back once the library is built, or `None`
/// where it could not be run or failed.
pub fn build(
    name: &str,
    include: &Path,
    dirs: &[PathBuf],
    entries: &[&str],
    side: Side,
    beside: &[Vec<OsString>],
) -> Vec<Option<Vec<u8>>> {
    // The tokens live inside, so they are back in the pool before `exit`,
    // which runs no destructors.
    match compile(name, include, dirs, entries, side, beside) {
        Ok(outputs) => outputs,
        Err(failure) => failure.exit(),
    }
}

fn compile(
    name: &str,
    include: &Path,
    dirs: &[PathBuf],
    entries: &[&str],
    side: Side,
    beside: &[Vec<OsString>],
) -> Result<Vec<Option<Vec<u8>>>, Failure> {
    let out = PathBuf::from(env::var_os("OUT_DIR").expect("OUT_DIR"));
    let vars = |name: &str| env::var(name).ok();
    let toolchain = Toolchain::discover(&vars, side, &ask_compiler);
    // A value that is not text counts as unset there: rather than build
    // with other flags or another compiler than asked, stop and name it.
    for var in toolchain.consulted() {
        if let Err(env::VarError::NotUnicode(value)) = env::var(var) {
            return Err(not_utf8(var, &value));
        }
    }
    // Outside a developer prompt, MSVC as Visual Studio installs it.
    #[cfg(windows)]
    let toolchain = msvc::outside_prompt(toolchain)?;

    let mut sources = Vec::new();
    for dir in dirs {
        for path in list(dir)? {
            if path.extension() == Some(OsStr::new("cpp")) {
                let size = cost(&path);
                sources.push((path, size));
            }
        }
    }
    if sources.is_empty() {
        let mut message = String::from("no C++ sources found in ");
        for (i, dir) in dirs.iter().enumerate() {
            if i > 0 {
                message.push_str(", ");
            }
            message.push_str(&dir.display().to_string());
        }
        return Err(Failure::new(message));
    }
    let runtime = toolchain.runtime(&ask_compiler);

    // Short programs that run beside the compilers: the caller's, and the
    // check that the runtime's archives link into a shared object.
    let mut extra = Vec::new();
    for (i, cmd) in beside.iter().enumerate() {
        let (log, stdout) = (out.join(format!("{name}-beside{i}.log")), out.join(format!("{name}-beside{i}.out")));
        let mut words = Vec::new();
        for word in cmd {
            words.push(word.clone());
        }
        extra.push(Task { cmd: words, env: &[], log, stdout: Some(stdout), cost: 0, required: false });
    }
    let runtime_probe = match &runtime {
        Runtime::Static { archives, .. } => {
            let source = out.join("runtime_probe.cpp");
            let library =
                out.join(if toolchain.triple.contains("windows") { "runtime_probe.dll" } else { "runtime_probe.so" });
            if let Err(e) = fs::write(&source, runtime::PROBE_SOURCE) {
                return Err(Failure::new(format!("cannot write {}: {e}", source.display())));
            }
            let cmd = toolchain.runtime_probe(archives, &source, &library);
            extra.push(Task {
                cmd,
                env: &toolchain.env,
                log: out.join("runtime_probe.log"),
                stdout: None,
                cost: 0,
                required: false,
            });
            Some(extra.len() - 1)
        }
        _ => None,
    };

    let parallel = match std::thread::available_parallelism() {
        Ok(n) => n.get(),
        Err(_) => 1,
    };
    // Cargo's share of the machine for this script: how many units to cut.
    let num_jobs = match env::var("NUM_JOBS") {
        Ok(n) => n.parse().unwrap_or(parallel),
        Err(_) => parallel,
    };
    let mut total = 0;
    for source in &sources {
        total += source.1;
    }
    let most = parallel.min(num_jobs).min(sources.len()).min((total / UNIT_NAMES) as usize).max(1);
    let mut tokens = Tokens::from_env(num_jobs);
    // As many units as compilers can run now: every unit repeats the
    // standard headers, so units for tokens that are busy elsewhere (rustc
    // holds them while it generates code) would only add work. The short
    // programs get tokens of their own where there are enough; else they
    // wait for the first unit to finish (units end some way apart, and
    // they take some 50 ms), which costs less than a unit fewer.
    tokens.acquire_up_to(most - 1 + extra.len());
    let units = (tokens.held() + 1).min(most);

    let objects = out.join(format!("{name}-obj"));
    if let Err(e) = fs::create_dir_all(&objects) {
        return Err(Failure::new(format!("cannot create {}: {e}", objects.display())));
    }
    clear_partials(&out);
    clear_partials(&objects);
    let jobs = unity_jobs(name, &sources, units, &objects, &toolchain)?;
    let mut tasks = extra;
    for job in &jobs {
        tasks.push(compile_task(&toolchain, include, job));
    }
    let mut outcomes = run_all(&tasks, &mut tokens);
    let units_outcomes = outcomes.split_off(tasks.len() - jobs.len());
    let jobs = settle(&toolchain, include, &out, jobs, units_outcomes, &mut tokens)?;
    drop(tokens);

    let library = out.join(toolchain.library_file(name));
    let written = partial(&library);
    let _ = fs::remove_file(&written); // `ar r` would keep stale members
    let mut objects = Vec::new();
    for job in &jobs {
        objects.push(job.object.as_path());
    }
    let archive = toolchain.archive(&written, &objects);
    let archiver = show(&archive[0]);
    match run_logged(archive, &toolchain.env, &out.join(format!("{name}-ar.log"))) {
        Ok((true, _)) => {}
        Ok((false, log)) => {
            return Err(Failure::with_details(
                format!("archiving with `{archiver}` failed (AR selects another archiver); its messages follow"),
                log,
            ));
        }
        Err(e) => {
            return Err(Failure::new(format!("could not run the archiver `{archiver}`: {e} (AR selects another)")))
        }
    }
    // Before cargo links it: a library without its entry points in machine
    // code links into a crate that fails far from the cause (a proc macro
    // rustc cannot load).
    if symbols::readable(&toolchain.triple) {
        if let Ok(library) = fs::read(&written) {
            if let Some(missing) = symbols::missing(&library, entries) {
                return Err(not_linkable(&toolchain, &missing));
            }
        }
    }
    // Into place whole, in one rename: a rustc linking it, this build's or
    // the next one's, never sees it half-written.
    finish(&library)?;

    // Only once it worked: a failing script's output is shown in full, and
    // the error should not sit below a screen of these.
    for var in toolchain.consulted() {
        println!("cargo:rerun-if-env-changed={var}");
    }
    for dir in dirs {
        // Cargo scans a directory for changes to anything inside it.
        println!("cargo:rerun-if-changed={}", dir.display());
    }
    println!("cargo:rustc-link-search=native={}", out.display());
    println!("cargo:rustc-link-lib=static={name}");
    let linked = match runtime_probe {
        Some(i) => outcomes[i].succeeded(),
        None => false,
    };
    for line in runtime::directives(&runtime, linked, name, &out) {
        println!("{line}");
    }
    let mut outputs = Vec::new();
    for i in 0..beside.len() {
        outputs.push(match &tasks[i].stdout {
            Some(path) if outcomes[i].succeeded() => fs::read(path).ok(),
            _ => None,
        });
    }
    Ok(outputs)
}
