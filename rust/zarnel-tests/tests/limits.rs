//! Declarations far larger or deeper than real code, compiled by rustc
//! against the zarnel crate this test was built with: each must compile, or
//! fail with the derive's own clear error and no other; never an internal
//! compiler error, a panic in the proc macro or a crash.
//!
//! Some inputs are too deep for rustc's own parser before the derive ever
//! runs. A case that kills rustc is compiled again without the derive: when
//! that crashes the same way, the limit is rustc's, and the case is reported
//! as skipped instead of failed.

use std::fs;
use std::path::{Path, PathBuf};
use std::process::{Command, Output};
use std::sync::atomic::{AtomicUsize, Ordering};
use std::sync::Mutex;
use std::time::Instant;

use zarnel_tests::{deps_dir, zarnel_rlib};

enum Expect {
    Compiles,
    /// The derive's error, containing this text.
    DeriveError(&'static str),
}

struct Case {
    name: &'static str,
    /// The type the case declares, which gets a Debug impl written by hand;
    /// empty for a case that writes its own (a generic type).
    ty: &'static str,
    /// The items after `use zarnel::Error;`; `DERIVE` marks where the derive
    /// attribute goes.
    source: fn() -> String,
    expect: Expect,
}

fn nested(open: &str, core: &str, close: &str, depth: usize) -> String {
    let mut s = String::with_capacity((open.len() + close.len()) * depth + core.len());
    for _ in 0..depth {
        s.push_str(open);
    }
    s.push_str(core);
    for _ in 0..depth {
        s.push_str(close);
    }
    s
}

fn numbered(before: &str, after: &str, n: usize) -> String {
    (0..n).map(|i| format!("{before}{i}{after}")).collect()
}

const CASES: &[Case] = &[
    Case {
        name: "nested_groups_in_a_type",
        ty: "Deep",
        source: || format!("DERIVE #[error(\"deep\")] pub struct Deep {{ f: {} }}", nested("(", "u8", ")", 100_000)),
        expect: Expect::DeriveError("more than 1000 levels deep"),
    },
    Case {
        name: "nested_groups_in_a_discriminant",
        ty: "Deep",
        source: || format!("DERIVE pub enum Deep {{ #[error(\"deep\")] A = {} }}", nested("(", "1", ")", 100_000)),
        expect: Expect::DeriveError("more than 1000 levels deep"),
    },
    Case {
        name: "type_nested_10000_deep",
        ty: "Deep",
        source: || format!("DERIVE #[error(\"deep\")] pub struct Deep {{ f: {} }}", nested("Box<", "u8", ">", 10_000)),
        expect: Expect::DeriveError("nested deeper than 1000 levels"),
    },
    // Past the derive's bound of 1000 levels, within what rustc parses.
    Case {
        name: "nested_groups_in_a_type_3000_deep",
        ty: "Deep",
        source: || format!("DERIVE #[error(\"deep\")] pub struct Deep {{ f: {} }}", nested("(", "u8", ")", 3_000)),
        expect: Expect::DeriveError("more than 1000 levels deep"),
    },
    Case {
        name: "nested_groups_in_a_discriminant_1100_deep",
        ty: "Deep",
        source: || format!("DERIVE pub enum Deep {{ #[error(\"deep\")] A = {} }}", nested("(", "1", ")", 1_100)),
        expect: Expect::DeriveError("more than 1000 levels deep"),
    },
    Case {
        name: "type_nested_3000_deep",
        ty: "Deep",
        source: || format!("DERIVE #[error(\"deep\")] pub struct Deep {{ f: {} }}", nested("Box<", "u8", ">", 3_000)),
        expect: Expect::DeriveError("nested deeper than 1000 levels"),
    },
    Case {
        name: "enum_with_20000_variants",
        ty: "Many",
        source: || format!("DERIVE pub enum Many {{ {} }}", numbered("#[error(\"variant {0}\")] V", "(u32),", 20_000)),
        expect: Expect::Compiles,
    },
    Case {
        name: "struct_with_20000_fields",
        ty: "Wide",
        source: || {
            format!(
                "DERIVE #[error(\"{{f0}} {{f19999}}\")] pub struct Wide {{ {} }}",
                numbered("pub f", ": u32,", 20_000)
            )
        },
        expect: Expect::Compiles,
    },
    Case {
        name: "format_string_with_10000_placeholders",
        ty: "Loud",
        source: || {
            format!(
                "DERIVE #[error(\"{}\")] pub struct Loud {{ {} }}",
                numbered("{f", "}", 10_000),
                numbered("pub f", ": u32,", 10_000)
            )
        },
        expect: Expect::Compiles,
    },
    // Each `From` impl would repeat the 2,000 parameters: 4 million of them,
    // past the derive's bound on an answer, which refuses the type at once.
    // (Debug by hand without bounds: rustc's own derive would take minutes
    // over 2,000 bounded parameters.)
    Case {
        name: "from_impls_each_repeating_2000_parameters",
        ty: "",
        source: || {
            let params = numbered("T", ",", 2_000);
            let variants: String = (0..2_000).map(|i| format!("#[error(\"v\")] V{i}(#[from] W{i}<T{i}>),")).collect();
            format!(
                "{} DERIVE pub enum E<{params}> {{ {variants} }} \
                 impl<{params}> ::core::fmt::Debug for E<{params}> {{ \
                 fn fmt(&self, f: &mut ::core::fmt::Formatter<'_>) -> ::core::fmt::Result {{ f.write_str(\"E\") }} }}",
                numbered("pub struct W", "<T>(T);", 2_000),
            )
        },
        expect: Expect::DeriveError("would exceed 4 MiB of tokens"),
    },
];

/// Debug by hand: rustc's own derive would add its own errors for some of
/// these types (a recursion limit for a type 3000 boxes deep).
const DERIVE: &str = "#[derive(Error)]";

fn debug_impl(ty: &str) -> String {
    format!(
        "impl ::core::fmt::Debug for {ty} {{ \
         fn fmt(&self, f: &mut ::core::fmt::Formatter<'_>) -> ::core::fmt::Result {{ f.write_str(\"{ty}\") }} }}"
    )
}

fn error_count(stderr: &str) -> usize {
    stderr.lines().filter(|l| l.starts_with("error") && !l.starts_with("error: aborting due to")).count()
}

/// What a crash of rustc or of the proc macro looks like, if this is one.
fn crash(output: &Output) -> Option<String> {
    let stderr = String::from_utf8_lossy(&output.stderr);
    for sign in ["internal compiler error", "proc macro panicked", "has overflowed its stack", "panicked at"] {
        if stderr.contains(sign) {
            return Some(format!("rustc printed `{sign}`"));
        }
    }
    match output.status.code() {
        None => Some(format!("rustc was killed ({})", output.status)),
        Some(code) if code != 0 && code != 1 => Some(format!("rustc exited with {code}")),
        _ => None,
    }
}

struct Run {
    name: &'static str,
    problem: Option<String>,
    note: String,
}

fn compile(name: &str, source: &str, dir: &Path, deps: &Path, rlib: &Path) -> (Output, f64) {
    let file = dir.join(format!("{name}.rs"));
    fs::write(&file, format!("#![allow(dead_code)]\nuse zarnel::Error;\n{source}\n")).expect("write case");
    let rustc = std::env::var_os("RUSTC").unwrap_or_else(|| "rustc".into());
    let start = Instant::now();
    let output = Command::new(rustc)
        .args(["--edition=2021", "--crate-type=lib", "--emit=metadata", "--color=never"])
        .arg(format!("--crate-name=limits_{name}"))
        .arg("--extern")
        .arg(format!("zarnel={}", rlib.display()))
        .arg("-L")
        .arg(format!("dependency={}", deps.display()))
        .arg("--out-dir")
        .arg(dir)
        .arg(&file)
        .env_remove("RUSTFLAGS")
        .output()
        .expect("run rustc");
    let seconds = start.elapsed().as_secs_f64();
    // The sources are tens of megabytes: keep only what failed.
    if output.status.success() {
        let _ = fs::remove_file(&file);
    }
    (output, seconds)
}

fn run_case(case: &Case, dir: &Path, deps: &Path, rlib: &Path) -> Run {
    let debug = if case.ty.is_empty() { String::new() } else { debug_impl(case.ty) };
    let source = (case.source)() + "\n" + &debug;
    let (output, seconds) = compile(case.name, &source.replace("DERIVE", DERIVE), dir, deps, rlib);
    let stderr = String::from_utf8_lossy(&output.stderr);
    let mut note = format!("{:.1} s", seconds);
    let problem = if let Some(what) = crash(&output) {
        let control_name = format!("{}_without_derive", case.name);
        let (control, _) = compile(&control_name, &source.replace("DERIVE", ""), dir, deps, rlib);
        if crash(&control).is_some() {
            note = format!("skipped: rustc itself cannot take this input ({what}, also without the derive)");
            None
        } else {
            Some(format!("{what}, but not without the derive:\n{}", tail(&stderr)))
        }
    } else {
        match case.expect {
            Expect::Compiles if output.status.success() => None,
            Expect::Compiles => Some(format!("expected to compile:\n{}", tail(&stderr))),
            Expect::DeriveError(_) if output.status.success() => Some("compiled, expected the derive's error".into()),
            Expect::DeriveError(message) if !stderr.contains(message) => {
                Some(format!("expected an error containing `{message}`:\n{}", tail(&stderr)))
            }
            Expect::DeriveError(_) if error_count(&stderr) != 1 => {
                Some(format!("expected the derive's error alone:\n{}", tail(&stderr)))
            }
            Expect::DeriveError(_) => None,
        }
    };
    Run { name: case.name, problem, note }
}

/// The end of a long diagnostic output: the parts that name the problem.
fn tail(s: &str) -> String {
    let lines: Vec<&str> = s.lines().collect();
    let from = lines.len().saturating_sub(30);
    // Source lines of these cases run to megabytes: cut them.
    lines[from..].iter().map(|l| l.chars().take(300).collect::<String>()).collect::<Vec<_>>().join("\n")
}

#[test]
fn limits() {
    let deps = deps_dir();
    let rlib = zarnel_rlib(&deps);
    let dir = PathBuf::from(env!("CARGO_TARGET_TMPDIR")).join("limits");
    fs::create_dir_all(&dir).unwrap();

    let next = AtomicUsize::new(0);
    let runs = Mutex::new(Vec::new());
    let workers = std::thread::available_parallelism().map_or(1, |n| n.get()).min(CASES.len()).min(4);
    std::thread::scope(|scope| {
        for _ in 0..workers {
            scope.spawn(|| loop {
                let i = next.fetch_add(1, Ordering::Relaxed);
                let case = match CASES.get(i) {
                    Some(case) => case,
                    None => break,
                };
                let run = run_case(case, &dir, &deps, &rlib);
                runs.lock().unwrap().push(run);
            });
        }
    });
    let mut runs = runs.into_inner().unwrap();
    runs.sort_by_key(|r| r.name);
    for r in &runs {
        eprintln!("limits: {}: {}", r.name, r.note);
    }
    let failures: Vec<String> =
        runs.iter().filter_map(|r| r.problem.as_ref().map(|p| format!("=== {}\n{p}", r.name))).collect();
    assert!(failures.is_empty(), "{} of {} limit cases failed:\n{}", failures.len(), CASES.len(), failures.join("\n"));
}
