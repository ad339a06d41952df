//! Compile-fail cases: every `ui/*.rs` is compiled by rustc against the
//! zarnel crate this test was built with, and its diagnostics (message,
//! file:line:col and the underlined range) must equal `ui/*.stderr`.
//!
//! Each case must fail with exactly one error, the derive's own: its uses
//! of the type as an error show that the placeholder impls emitted with the
//! error leave nothing else to report.
//!
//! The cases in `ui/rustc/` are errors rustc writes itself about the code
//! the derive generates (a field without `Display`, a source that is not an
//! error, a placeholder naming nothing in scope), which the attribute
//! reference explains. rustc's wording changes between releases, so those
//! expectations hold in full only on the release that wrote them (named in
//! `ui/rustc/rustc-version`); on any other the first line and the location
//! must still match.
//!
//! The cases in `ui/rustc/no_std/` are compiled against zarnel without its
//! `std` feature, built for them in a target directory of their own, on
//! Rust 1.85 and later: where the message names the feature.
//!
//! `ZARNEL_BLESS=1 cargo test --test ui` rewrites the expectations; review
//! the diff by hand before committing it.

use std::ffi::OsString;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::Command;
use std::sync::atomic::{AtomicUsize, Ordering};
use std::sync::Mutex;

use zarnel_tests::{deps_dir, zarnel_rlib};

/// Makes the output independent of the machine: paths into the standard
/// library and temporary output paths vary, the diagnostics do not.
fn normalize(stderr: &str, ui: &Path) -> String {
    let mut out = String::with_capacity(stderr.len());
    let ui = ui.display().to_string();
    for line in stderr.replace("\r\n", "\n").lines() {
        let mut line = line.replace(&ui, "$DIR");
        // Older compilers leave the count out.
        if line == "error: aborting due to previous error" {
            line = "error: aborting due to 1 previous error".into();
        }
        // Older compilers align the gutter's line numbers to the left (`6  |`
        // under `19 |`), newer ones to the right (` 6 |`).
        if let Some(bar) = line.find(" |") {
            let number = line[..bar].trim();
            if !number.is_empty() && number.bytes().all(|b| b.is_ascii_digit()) {
                line = format!("{number:>bar$}{}", &line[bar..]);
            }
        }
        if let Some(at) = line.find("/rustc/") {
            // `/rustc/<commit>/library/...:LINE:COL`: keep the file only.
            if let Some(lib) = line[at..].find("/library/") {
                let rest = &line[at + lib + "/library/".len()..];
                let file = rest.split(':').next().unwrap_or(rest).to_string();
                line = format!("{}$RUST/{file}", &line[..at]);
            }
        }
        out.push_str(line.trim_end());
        out.push('\n');
    }
    out
}

fn error_count(stderr: &str) -> usize {
    stderr.lines().filter(|l| l.starts_with("error") && !l.starts_with("error: aborting due to")).count()
}

struct Outcome {
    name: String,
    problem: Option<String>,
}

/// How much of the expected diagnostics a case must reproduce.
#[derive(Clone, Copy, PartialEq)]
enum Compare {
    Whole,
    /// The error line and its `-->` location.
    Head,
}

fn head(stderr: &str) -> String {
    stderr.lines().take(2).map(|l| format!("{l}\n")).collect()
}

/// The zarnel crate a case is compiled against: its rlib, and the directory
/// of its dependencies.
struct Runtime {
    rlib: PathBuf,
    deps: PathBuf,
}

struct Case<'a> {
    path: &'a Path,
    compare: Compare,
    runtime: &'a Runtime,
}

fn run_case(rustc: &OsString, out: &Path, case: &Case) -> Outcome {
    let (ui, compare) = (case.path.parent().unwrap(), case.compare);
    let (rlib, deps) = (&case.runtime.rlib, &case.runtime.deps);
    let case = case.path;
    let mut name = case.file_stem().unwrap().to_string_lossy().into_owned();
    if ui.ends_with("rustc/no_std") {
        name = format!("rustc/no_std/{name}");
    } else if ui.ends_with("rustc") {
        name = format!("rustc/{name}");
    }
    let output = Command::new(rustc)
        .current_dir(ui)
        .args(["--edition=2021", "--crate-type=lib", "--emit=metadata", "--color=never"])
        .arg(format!("--crate-name=ui_{}", name.replace('/', "_")))
        .arg("--extern")
        .arg(format!("zarnel={}", rlib.display()))
        .arg("-L")
        .arg(format!("dependency={}", deps.display()))
        .arg("--out-dir")
        .arg(out)
        .arg(case.file_name().unwrap())
        .env_remove("RUSTFLAGS")
        .output()
        .expect("run rustc");
    let stderr = normalize(&String::from_utf8_lossy(&output.stderr), ui);
    let expected_path = case.with_extension("stderr");
    let problem = if output.status.success() {
        Some("compiled without error".to_string())
    } else if error_count(&stderr) != 1 || stderr.contains("\nwarning") || stderr.starts_with("warning") {
        Some(format!("expected exactly one error and no warning:\n{stderr}"))
    } else if std::env::var_os("ZARNEL_BLESS").map_or(false, |v| v == "1") {
        fs::write(&expected_path, &stderr).expect("write .stderr");
        None
    } else {
        match fs::read_to_string(&expected_path) {
            Err(_) => Some(format!("no {} (run with ZARNEL_BLESS=1); got:\n{stderr}", expected_path.display())),
            Ok(expected) if expected == stderr => None,
            Ok(expected) if compare == Compare::Head && head(&expected) == head(&stderr) => None,
            Ok(expected) => Some(format!("--- expected\n{expected}+++ got\n{stderr}")),
        }
    };
    Outcome { name, problem }
}

/// `rustc 1.95.0`: the release, without the commit.
fn rustc_release(rustc: &OsString) -> String {
    let out = Command::new(rustc).arg("-V").output().expect("run rustc -V");
    let text = String::from_utf8_lossy(&out.stdout);
    text.split_whitespace().take(2).collect::<Vec<_>>().join(" ")
}

fn cases_in(dir: &Path) -> Vec<PathBuf> {
    let mut cases: Vec<PathBuf> = fs::read_dir(dir)
        .unwrap()
        .filter_map(|e| e.ok().map(|e| e.path()))
        .filter(|p| p.extension().map_or(false, |e| e == "rs"))
        .collect();
    cases.sort();
    assert!(!cases.is_empty(), "no cases in {}", dir.display());
    cases
}

/// zarnel without its `std` feature, built by cargo in `target`: the tests'
/// own target directory is locked while they run.
fn runtime_without_std(target: &Path) -> Runtime {
    let workspace = Path::new(env!("CARGO_MANIFEST_DIR")).join("../../Cargo.toml");
    let cargo = std::env::var_os("CARGO").unwrap_or_else(|| "cargo".into());
    let mut build = Command::new(cargo);
    build
        .args(["build", "--offline", "--quiet", "-p", "zarnel", "--no-default-features", "--manifest-path"])
        .arg(&workspace)
        .env("CARGO_TARGET_DIR", target)
        .env_remove("RUSTFLAGS");
    zarnel_tests::run(&mut build, "building zarnel without std").unwrap_or_else(|e| panic!("{e}"));
    let deps = target.join("debug").join("deps");
    Runtime { rlib: zarnel_rlib(&deps), deps }
}

#[test]
fn ui() {
    let ui = Path::new(env!("CARGO_MANIFEST_DIR")).join("ui");
    let deps = deps_dir();
    let runtime = Runtime { rlib: zarnel_rlib(&deps), deps };
    let out = PathBuf::from(env!("CARGO_TARGET_TMPDIR")).join("ui");
    fs::create_dir_all(&out).unwrap();
    let rustc = std::env::var_os("RUSTC").unwrap_or_else(|| "rustc".into());

    let own = cases_in(&ui);
    let rustc_dir = ui.join("rustc");
    let rustc_cases = cases_in(&rustc_dir);
    let release_file = rustc_dir.join("rustc-version");
    let release = rustc_release(&rustc);
    let bless = std::env::var_os("ZARNEL_BLESS").map_or(false, |v| v == "1");
    if bless {
        fs::write(&release_file, format!("{release}\n")).expect("write rustc-version");
    }
    let blessed_with = fs::read_to_string(&release_file).unwrap_or_default();
    let rustc_compare = if blessed_with.trim() == release { Compare::Whole } else { Compare::Head };
    let no_std_cases = if zarnel_tests::rustc_minor().map_or(false, |minor| minor >= 85) {
        cases_in(&rustc_dir.join("no_std"))
    } else {
        eprintln!("ui: rustc/no_std skipped: before Rust 1.85 rustc's message does not name the feature");
        Vec::new()
    };
    let no_std_runtime = if no_std_cases.is_empty() {
        None
    } else {
        Some(runtime_without_std(&PathBuf::from(env!("CARGO_TARGET_TMPDIR")).join("ui-no-std")))
    };
    let cases: Vec<Case> = own
        .iter()
        .map(|path| Case { path, compare: Compare::Whole, runtime: &runtime })
        .chain(rustc_cases.iter().map(|path| Case { path, compare: rustc_compare, runtime: &runtime }))
        .chain(no_std_cases.iter().map(|path| Case {
            path,
            compare: rustc_compare,
            runtime: no_std_runtime.as_ref().unwrap(),
        }))
        .collect();

    let next = AtomicUsize::new(0);
    let outcomes = Mutex::new(Vec::new());
    let workers = std::thread::available_parallelism().map_or(1, |n| n.get()).min(cases.len());
    std::thread::scope(|scope| {
        for _ in 0..workers {
            scope.spawn(|| loop {
                let i = next.fetch_add(1, Ordering::Relaxed);
                let case = match cases.get(i) {
                    Some(case) => case,
                    None => break,
                };
                let outcome = run_case(&rustc, &out, case);
                outcomes.lock().unwrap().push(outcome);
            });
        }
    });
    let mut failures: Vec<Outcome> =
        outcomes.into_inner().unwrap().into_iter().filter(|o| o.problem.is_some()).collect();
    failures.sort_by(|a, b| a.name.cmp(&b.name));
    let report: Vec<String> =
        failures.iter().map(|f| format!("=== ui/{}.rs\n{}", f.name, f.problem.as_deref().unwrap())).collect();
    assert!(failures.is_empty(), "{} of {} ui cases failed:\n{}", failures.len(), cases.len(), report.join("\n"));
}
