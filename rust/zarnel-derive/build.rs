//! Compiles the C++ engine into a static library and links it into the
//! derive macro. Plain compiler and archiver processes: no build system is
//! needed on the user's machine beyond a C++20 compiler and `ar`.
//!
//! The sources are compiled as a few unity files, each `#include`-ing a run
//! of them by absolute path (so diagnostics name the real files), one per
//! job cargo allows: the standard headers every file pulls in cost more to
//! compile than most files themselves, and a unity file parses them once.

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

/// -O1 rather than -O2: the engine compiles in about a quarter less time,
/// most of it on the cold build's critical path, and a derive runs about 5%
/// more instructions (g++ 12, 2,000 derives: 106k against 101k each), a few
/// microseconds of a derive's time inside rustc. `ZARNEL_CXXFLAGS` come
/// after these, so `-O2` there wins.
const FLAGS: &[&str] = &["-std=c++20", "-O1", "-fPIC", "-DNDEBUG", "-w", "-c"];

/// Sources that must not share a unity file: both define helpers of the
/// same name in anonymous namespaces (`is_digit`, `hex_value`, taking
/// `unsigned char` in one and `char` in the other), which in one
/// translation unit would silently become overloads of each other.
const APART: &[(&str, &str)] = &[("host/lexer.cpp", "host/literal.cpp")];

/// Rough compile cost of each source (tenths of a second, g++ 12, one file
/// alone), only to cut the runs of files into chunks of similar
/// cost; a new or changed file just makes the chunks less even.
const COST: &[(&str, u32)] = &[
    ("host/lexer.cpp", 23),
    ("host/literal.cpp", 7),
    ("host/printer.cpp", 9),
    ("host/quote.cpp", 11),
    ("host/result.cpp", 7),
    ("host/source_map.cpp", 5),
    ("host/syntax.cpp", 22),
    ("host/token.cpp", 10),
    ("host/token_buffer.cpp", 6),
    ("host/unicode_nfc.cpp", 6),
    ("host/unicode_xid.cpp", 1),
    ("host/wire.cpp", 10),
    ("src/ast.cpp", 17),
    ("src/attr.cpp", 15),
    ("src/expand.cpp", 19),
    ("src/fmt.cpp", 18),
    ("src/generics.cpp", 14),
    ("src/lib.cpp", 11),
    ("src/prop.cpp", 7),
    ("src/span.cpp", 6),
    ("src/valid.cpp", 9),
];
const DEFAULT_COST: u32 = 10;

#[path = "build/provide.rs"]
mod provide;

fn main() {
    // The derive writes `provide` methods only where the compiler has them.
    provide::emit();
    let manifest = PathBuf::from(env::var_os("CARGO_MANIFEST_DIR").expect("CARGO_MANIFEST_DIR"));
    let out = PathBuf::from(env::var_os("OUT_DIR").expect("OUT_DIR"));
    let root = engine_root(&manifest);

    for var in ["CXX", "AR", "CXXSTDLIB", "ZARNEL_CXXFLAGS"] {
        println!("cargo:rerun-if-env-changed={var}");
    }
    let cxx = tool("CXX", "c++");
    let ar = tool("AR", "ar");
    // The probe runs beside the compiles, off their critical path; its
    // verdict still comes first.
    let probe = start_probe(&cxx, &out);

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

    let parallel = std::thread::available_parallelism().map(|n| n.get()).unwrap_or(1);
    // Cargo's share of the machine for this script, when it says.
    let allowed = env::var("NUM_JOBS").ok().and_then(|n| n.parse().ok()).unwrap_or(parallel);
    let workers = parallel.min(allowed).max(1);

    let objects_dir = out.join("obj");
    fs::create_dir_all(&objects_dir).unwrap_or_else(|e| fail(&format!("cannot create {}: {e}", objects_dir.display())));
    let names: Vec<String> = sources.iter().map(|s| relative_name(s)).collect();
    let jobs: Vec<Job> = chunks(&sources, &names, workers.min(sources.len()))
        .into_iter()
        .enumerate()
        .map(|(i, chunk)| {
            let object = objects_dir.join(format!("engine_{i}.o"));
            let files: Vec<String> = chunk.iter().map(|&f| names[f].clone()).collect();
            let paths: Vec<PathBuf> = chunk.iter().map(|&f| sources[f].clone()).collect();
            if let [only] = chunk[..] {
                return Job { source: sources[only].clone(), object, files, paths };
            }
            let unity = objects_dir.join(format!("engine_{i}.cpp"));
            let mut text = Vec::new();
            for &f in &chunk {
                text.extend_from_slice(b"#include \"");
                text.extend_from_slice(&include_path(&sources[f]));
                text.extend_from_slice(b"\"\n");
            }
            fs::write(&unity, text).unwrap_or_else(|e| fail(&format!("cannot write {}: {e}", unity.display())));
            Job { source: unity, object, files, paths }
        })
        .collect();
    let extra: Vec<String> = env::var("ZARNEL_CXXFLAGS")
        .map(|s| s.split_whitespace().map(str::to_owned).collect())
        .unwrap_or_default();
    let failures = compile_all(&cxx, &root, &extra, &jobs, workers);
    finish_probe(probe, &cxx);
    let jobs = settle(&cxx, &root, &extra, jobs, failures, workers);

    let archive = out.join(format!("lib{LIBRARY}.a"));
    let _ = fs::remove_file(&archive); // `ar r` would keep stale members
    let mut cmd = Command::new(&ar);
    cmd.arg("crs").arg(&archive).args(jobs.iter().map(|j| &j.object));
    expect_success(&mut cmd, &format!("archiving the engine with `{}` (set AR to another archiver)", ar.to_string_lossy()));

    println!("cargo:rustc-link-search=native={}", out.display());
    println!("cargo:rustc-link-lib=static={LIBRARY}");
    if let Some(stdlib) = cxx_stdlib(&cxx) {
        println!("cargo:rustc-link-lib={stdlib}");
    }
}

/// One compiler run: a source file, or a unity file including several.
struct Job {
    source: PathBuf,
    object: PathBuf,
    /// The engine files it compiles, as `host/x.cpp` and as paths.
    files: Vec<String>,
    paths: Vec<PathBuf>,
}

/// `host/x.cpp` for a source at `.../host/x.cpp`.
fn relative_name(path: &Path) -> String {
    let dir = path.parent().and_then(|p| p.file_name()).unwrap_or_default();
    format!("{}/{}", dir.to_string_lossy(), path.file_name().unwrap_or_default().to_string_lossy())
}

fn cost(name: &str) -> u32 {
    COST.iter().find(|(n, _)| *n == name).map_or(DEFAULT_COST, |&(_, c)| c)
}

/// The sources as at most `k` chunks (indices into `sources`), plus any
/// that `APART` or an awkward path requires. The sources are in path
/// order and each chunk is a run of them: files of one directory share most
/// of their headers, so runs keep each unity file's headers few. A run ends
/// where the next file would take it further from an equal share of the
/// total cost.
fn chunks(sources: &[PathBuf], names: &[String], k: usize) -> Vec<Vec<usize>> {
    let total: u32 = names.iter().map(|n| cost(n)).sum();
    let mut out: Vec<Vec<usize>> = vec![Vec::new()];
    let mut done = 0; // cost of the sources placed so far
    for (i, name) in names.iter().enumerate() {
        let c = cost(name);
        let target = u64::from(total) * out.len() as u64 / k as u64;
        let before = u64::from(done).abs_diff(target);
        let after = u64::from(done + c).abs_diff(target);
        if out.len() < k && !out.last().unwrap().is_empty() && after > before {
            out.push(Vec::new());
        }
        out.last_mut().unwrap().push(i);
        done += c;
    }
    // A pair that must not meet: the later file moves to the cheaper
    // neighbouring chunk, or to a chunk of its own.
    for (a, b) in APART {
        let (Some(a), Some(b)) = (names.iter().position(|n| n == a), names.iter().position(|n| n == b)) else { continue };
        let Some(at) = out.iter().position(|chunk| chunk.contains(&a) && chunk.contains(&b)) else { continue };
        out[at].retain(|&f| f != b);
        let chunk_cost = |chunk: &Vec<usize>| chunk.iter().map(|&f| cost(&names[f])).sum::<u32>();
        let clear = |chunk: &Vec<usize>| !APART.iter().any(|(x, y)| {
            (names[b] == *x && chunk.iter().any(|&f| names[f] == *y)) || (names[b] == *y && chunk.iter().any(|&f| names[f] == *x))
        });
        let mut options: Vec<usize> = [at.wrapping_sub(1), at + 1].into_iter().filter(|&n| n < out.len() && clear(&out[n])).collect();
        options.sort_by_key(|&n| chunk_cost(&out[n]));
        match options.first() {
            Some(&n) => out[n].push(b),
            None => out.push(vec![b]),
        }
    }
    // A path `#include "..."` cannot spell is compiled by itself.
    let mut alone = Vec::new();
    for chunk in &mut out {
        if chunk.len() > 1 {
            chunk.retain(|&f| {
                let fine = !include_path(&sources[f]).iter().any(|&c| c == b'"' || c == b'\n' || c == b'\r');
                if !fine {
                    alone.push(vec![f]);
                }
                fine
            });
        }
    }
    out.extend(alone);
    out.retain(|chunk| !chunk.is_empty());
    for chunk in &mut out {
        chunk.sort();
    }
    out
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

/// A missing compiler and one without C++20 fail with what to do, rather
/// than in a wall of errors from the first source file: `start_probe`
/// starts a tiny C++20 program through the compiler (failing at once if
/// it cannot be run at all), `finish_probe` reads the verdict, before any
/// compile error is reported.
fn start_probe(cxx: &OsString, out: &Path) -> std::process::Child {
    let probe = out.join("cxx20_probe.cpp");
    let program = "#if __cplusplus < 202002L\n#error C++20 required\n#endif\n\
                   #include <concepts>\n#include <span>\n#include <string_view>\n\
                   template <std::integral T> constexpr T twice(T x) { return 2 * x; }\n\
                   static_assert(twice(2) == 4);\n\
                   int probe(std::span<const int> s) { return s.empty() ? 0 : s[0]; }\n";
    fs::write(&probe, program).unwrap_or_else(|e| fail(&format!("cannot write {}: {e}", probe.display())));
    Command::new(cxx)
        .args(["-std=c++20", "-fsyntax-only"])
        .arg(&probe)
        .stdin(Stdio::null())
        .stdout(Stdio::null())
        .stderr(Stdio::piped())
        .spawn()
        .unwrap_or_else(|e| fail(&format!("{NEEDS} (could not run `{}`: {e})", cxx.to_string_lossy())))
}

fn finish_probe(probe: std::process::Child, cxx: &OsString) {
    match probe.wait_with_output() {
        Err(e) => fail(&format!("{NEEDS} (could not run `{}`: {e})", cxx.to_string_lossy())),
        Ok(o) if !o.status.success() => fail(&format!(
            "{NEEDS} (`{}` cannot compile C++20:\n{})",
            cxx.to_string_lossy(),
            String::from_utf8_lossy(&o.stderr).trim_end()
        )),
        Ok(_) => {}
    }
}

/// Runs the jobs on `workers` threads; the failed ones, in job order.
fn compile_all(cxx: &OsString, root: &Path, extra: &[String], jobs: &[Job], workers: usize) -> Vec<(usize, Output)> {
    let workers = workers.clamp(1, jobs.len().max(1));
    // The biggest first, so that none is left to run alone at the end.
    let mut order: Vec<usize> = (0..jobs.len()).collect();
    order.sort_by_key(|&j| std::cmp::Reverse(jobs[j].files.iter().map(|f| cost(f)).sum::<u32>()));
    let next = AtomicUsize::new(0);
    let failures: Mutex<Vec<(usize, Output)>> = Mutex::new(Vec::new());
    std::thread::scope(|scope| {
        for _ in 0..workers {
            scope.spawn(|| {
                while let Some(&j) = order.get(next.fetch_add(1, Ordering::Relaxed)) {
                    let job = &jobs[j];
                    let output = Command::new(cxx)
                        .args(FLAGS)
                        .arg("-I")
                        .arg(root)
                        .args(extra)
                        .arg(&job.source)
                        .arg("-o")
                        .arg(&job.object)
                        .stdin(Stdio::null())
                        .output();
                    match output {
                        Ok(o) if o.status.success() => {}
                        Ok(o) => failures.lock().unwrap().push((j, o)),
                        Err(e) => fail(&format!("{NEEDS} (could not run `{}`: {e})", cxx.to_string_lossy())),
                    }
                }
            });
        }
    });
    let mut failures = failures.into_inner().unwrap();
    failures.sort_by_key(|f| f.0);
    failures
}

/// The jobs whose objects make the library, once every file compiled. A
/// unity file that failed is compiled again file by file: a real error is
/// then reported against its own file, without the errors it causes in the
/// files included after it; and files that compile alone but not together
/// (a clash of names between them) still build, with a warning.
fn settle(cxx: &OsString, root: &Path, extra: &[String], jobs: Vec<Job>, failures: Vec<(usize, Output)>, workers: usize) -> Vec<Job> {
    if failures.is_empty() {
        return jobs;
    }
    let failed: Vec<usize> = failures.iter().map(|f| f.0).collect();
    let mut kept = Vec::new();
    let mut alone = Vec::new();
    let mut errors: Vec<(Job, Output)> = Vec::new();
    let mut outputs = failures.into_iter().map(|f| f.1);
    for (j, job) in jobs.into_iter().enumerate() {
        if !failed.contains(&j) {
            kept.push(job);
        } else if job.paths.len() == 1 {
            errors.push((job, outputs.next().unwrap()));
        } else {
            let _ = outputs.next();
            for (n, (file, path)) in job.files.into_iter().zip(job.paths).enumerate() {
                let object = job.object.with_file_name(format!("engine_{j}_{n}.o"));
                alone.push(Job { source: path.clone(), object, files: vec![file], paths: vec![path] });
            }
        }
    }
    let refailed = compile_all(cxx, root, extra, &alone, workers);
    if errors.is_empty() && refailed.is_empty() {
        let files: Vec<&str> = alone.iter().map(|j| j.files[0].as_str()).collect();
        println!(
            "cargo:warning=zarnel-derive: {} compile one by one but not as one unity file (a clash of names between them?); \
             list such pairs in APART in zarnel-derive's build.rs",
            files.join(", ")
        );
        kept.extend(alone);
        return kept;
    }
    let mut refailed = refailed.into_iter().peekable();
    for (j, job) in alone.into_iter().enumerate() {
        if refailed.peek().is_some_and(|f| f.0 == j) {
            errors.push((job, refailed.next().unwrap().1));
        }
    }
    report(&errors, cxx)
}

fn report(errors: &[(Job, Output)], cxx: &OsString) -> ! {
    let stderr = std::io::stderr();
    let mut err = stderr.lock();
    for (_, output) in errors {
        let _ = err.write_all(&output.stderr);
    }
    let files: Vec<&str> = errors.iter().flat_map(|(j, _)| j.files.iter().map(String::as_str)).collect();
    fail(&format!(
        "compiling the engine with `{}` failed in {} (the compiler's messages are above)",
        cxx.to_string_lossy(),
        files.join(", ")
    ));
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
