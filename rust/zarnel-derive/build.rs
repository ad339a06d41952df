//! Compiles the C++ engine into a static library and links it into the
//! derive macro. Plain compiler and archiver processes, one per source file
//! in parallel: no build system is needed on the user's machine beyond a
//! C++20 compiler and `ar`.

use std::env;
use std::ffi::OsString;
use std::fs;
use std::io::Write;
use std::path::{Path, PathBuf};
use std::process::{Command, Output, Stdio};
use std::sync::atomic::{AtomicUsize, Ordering};
use std::sync::Mutex;

const LIBRARY: &str = "zarnel_engine";
const NEEDS: &str = "zarnel-derive needs a C++20 compiler (g++ 10+ or clang 12+): install g++ or set CXX";

fn main() {
    let manifest = PathBuf::from(env::var_os("CARGO_MANIFEST_DIR").expect("CARGO_MANIFEST_DIR"));
    let out = PathBuf::from(env::var_os("OUT_DIR").expect("OUT_DIR"));
    let root = engine_root(&manifest);

    for var in ["CXX", "AR", "CXXSTDLIB", "ZARNEL_CXXFLAGS"] {
        println!("cargo:rerun-if-env-changed={var}");
    }
    let cxx = tool("CXX", "c++");
    let ar = tool("AR", "ar");
    check_compiler(&cxx, &out);

    let mut sources = Vec::new();
    for dir in ["host", "src"] {
        let dir = root.join(dir);
        println!("cargo:rerun-if-changed={}", dir.display());
        for path in list(&dir) {
            println!("cargo:rerun-if-changed={}", path.display());
            if path.extension().is_some_and(|e| e == "cpp") {
                sources.push(path);
            }
        }
    }
    if sources.is_empty() {
        fail(&format!("no engine sources found under {}", root.display()));
    }

    let objects_dir = out.join("obj");
    fs::create_dir_all(&objects_dir).unwrap_or_else(|e| fail(&format!("cannot create {}: {e}", objects_dir.display())));
    let jobs: Vec<(PathBuf, PathBuf)> = sources
        .iter()
        .map(|src| {
            // host/x.cpp and src/x.cpp may share a file name.
            let dir = src.parent().and_then(|p| p.file_name()).unwrap_or_default();
            let name = format!("{}_{}.o", dir.to_string_lossy(), src.file_stem().unwrap_or_default().to_string_lossy());
            (src.clone(), objects_dir.join(name))
        })
        .collect();
    let extra: Vec<String> = env::var("ZARNEL_CXXFLAGS")
        .map(|s| s.split_whitespace().map(str::to_owned).collect())
        .unwrap_or_default();
    compile_all(&cxx, &root, &extra, &jobs);

    let archive = out.join(format!("lib{LIBRARY}.a"));
    let _ = fs::remove_file(&archive); // `ar r` would keep stale members
    let mut cmd = Command::new(&ar);
    cmd.arg("crs").arg(&archive).args(jobs.iter().map(|(_, o)| o));
    expect_success(&mut cmd, &format!("archiving the engine with `{}` (set AR to another archiver)", ar.to_string_lossy()));

    println!("cargo:rustc-link-search=native={}", out.display());
    println!("cargo:rustc-link-lib=static={LIBRARY}");
    if let Some(stdlib) = cxx_stdlib(&cxx) {
        println!("cargo:rustc-link-lib={stdlib}");
    }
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
    fail(&format!(
        "the engine sources are missing: expected {}/host and {}/src",
        packaged.display(),
        packaged.display()
    ))
}

fn list(dir: &Path) -> Vec<PathBuf> {
    let entries = fs::read_dir(dir).unwrap_or_else(|e| fail(&format!("cannot read {}: {e}", dir.display())));
    let mut files: Vec<PathBuf> = entries
        .filter_map(|e| e.ok().map(|e| e.path()))
        .filter(|p| p.extension().is_some_and(|e| e == "cpp" || e == "h"))
        .collect();
    files.sort();
    files
}

fn tool(var: &str, default: &str) -> OsString {
    env::var_os(var).filter(|v| !v.is_empty()).unwrap_or_else(|| default.into())
}

/// A missing compiler and one without C++20 fail here, with what to do,
/// rather than in a wall of errors from the first source file.
fn check_compiler(cxx: &OsString, out: &Path) {
    let probe = out.join("cxx20_probe.cpp");
    let program = "#if __cplusplus < 202002L\n#error C++20 required\n#endif\n\
                   #include <concepts>\n#include <span>\n#include <string_view>\n\
                   template <std::integral T> constexpr T twice(T x) { return 2 * x; }\n\
                   static_assert(twice(2) == 4);\n\
                   int probe(std::span<const int> s) { return s.empty() ? 0 : s[0]; }\n";
    fs::write(&probe, program).unwrap_or_else(|e| fail(&format!("cannot write {}: {e}", probe.display())));
    let result = Command::new(cxx)
        .args(["-std=c++20", "-fsyntax-only"])
        .arg(&probe)
        .stdin(Stdio::null())
        .output();
    match result {
        Err(e) => fail(&format!("{NEEDS} (could not run `{}`: {e})", cxx.to_string_lossy())),
        Ok(o) if !o.status.success() => fail(&format!(
            "{NEEDS} (`{}` cannot compile C++20:\n{})",
            cxx.to_string_lossy(),
            String::from_utf8_lossy(&o.stderr).trim_end()
        )),
        Ok(_) => {}
    }
}

fn compile_all(cxx: &OsString, root: &Path, extra: &[String], jobs: &[(PathBuf, PathBuf)]) {
    let parallel = std::thread::available_parallelism().map(|n| n.get()).unwrap_or(1);
    // Cargo's share of the machine for this script, when it says.
    let allowed = env::var("NUM_JOBS").ok().and_then(|n| n.parse().ok()).unwrap_or(parallel);
    let workers = parallel.min(allowed).clamp(1, jobs.len().max(1));
    let next = AtomicUsize::new(0);
    let failures: Mutex<Vec<(PathBuf, Output)>> = Mutex::new(Vec::new());
    std::thread::scope(|scope| {
        for _ in 0..workers {
            scope.spawn(|| loop {
                let i = next.fetch_add(1, Ordering::Relaxed);
                let Some((src, obj)) = jobs.get(i) else { break };
                let output = Command::new(cxx)
                    .args(["-std=c++20", "-O2", "-fPIC", "-DNDEBUG", "-w", "-c"])
                    .arg("-I")
                    .arg(root)
                    .args(extra)
                    .arg(src)
                    .arg("-o")
                    .arg(obj)
                    .stdin(Stdio::null())
                    .output();
                match output {
                    Ok(o) if o.status.success() => {}
                    Ok(o) => failures.lock().unwrap().push((src.clone(), o)),
                    Err(e) => fail(&format!("{NEEDS} (could not run `{}`: {e})", cxx.to_string_lossy())),
                }
            });
        }
    });
    let failures = failures.into_inner().unwrap();
    if let Some((src, output)) = failures.first() {
        let stderr = std::io::stderr();
        let mut err = stderr.lock();
        let _ = err.write_all(&output.stderr);
        fail(&format!(
            "compiling {} with `{}` failed ({} of {} engine files failed)",
            src.display(),
            cxx.to_string_lossy(),
            failures.len(),
            jobs.len()
        ));
    }
}

/// The C++ standard library to link: CXXSTDLIB when set (empty: none), else
/// libc++ where it is the platform's library or the compiler's default,
/// libstdc++ everywhere else.
fn cxx_stdlib(cxx: &OsString) -> Option<String> {
    if let Ok(lib) = env::var("CXXSTDLIB") {
        return if lib.is_empty() { None } else { Some(lib) };
    }
    let target = env::var("TARGET").unwrap_or_default();
    if target.contains("apple") || target.contains("freebsd") || target.contains("openbsd") {
        return Some("c++".into());
    }
    if target.contains("msvc") {
        return None;
    }
    let version = Command::new(cxx)
        .arg("--version")
        .output()
        .map(|o| String::from_utf8_lossy(&o.stdout).into_owned())
        .unwrap_or_default();
    // Apple's clang on a non-Apple target triple is not a case worth
    // guessing about; other clangs use libstdc++ unless configured for libc++.
    if version.contains("Apple") {
        return Some("c++".into());
    }
    if version.contains("clang") {
        let uses_libcxx = Command::new(cxx)
            .args(["-x", "c++", "-E", "-dM", "-"])
            .stdin(Stdio::piped())
            .stdout(Stdio::piped())
            .stderr(Stdio::null())
            .spawn()
            .and_then(|mut child| {
                child.stdin.take().unwrap().write_all(b"#include <cstddef>\n")?;
                child.wait_with_output()
            })
            .map(|o| String::from_utf8_lossy(&o.stdout).contains("_LIBCPP_VERSION"))
            .unwrap_or(false);
        if uses_libcxx {
            return Some("c++".into());
        }
    }
    Some("stdc++".into())
}

fn expect_success(cmd: &mut Command, what: &str) {
    match cmd.stdin(Stdio::null()).output() {
        Ok(o) if o.status.success() => {}
        Ok(o) => {
            let _ = std::io::stderr().write_all(&o.stderr);
            fail(&format!("{what} failed"));
        }
        Err(e) => fail(&format!("{what}: could not run it: {e}")),
    }
}

fn fail(message: &str) -> ! {
    // Cargo shows a failing build script's output; the `error:` line is
    // what a user looks for in it.
    println!("cargo:warning={message}");
    eprintln!("error: {message}");
    std::process::exit(1);
}
