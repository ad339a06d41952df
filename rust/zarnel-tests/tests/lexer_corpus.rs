//! The engine's lexer against the compiler's, token for token.
//!
//! For every `lexer_corpus/*.rs`, rustc compiles a program that prints
//! `token_dump::dump!{ <the file's text> }`, so the compiler itself says
//! which tokens a macro is handed for that text; `zarnel-expand --tokens`
//! lexes the same file. The two listings (format: `token-dump/src/lib.rs`)
//! must be equal line for line.
//!
//! The expander is a CMake build product: ctest passes its path in
//! `ZARNEL_EXPAND`. Run by hand with
//! `ZARNEL_EXPAND=$PWD/../build/test/zarnel-expand cargo test --offline -p zarnel-tests --test lexer_corpus`;
//! without the variable the test says so and passes.
//!
//! A corpus file is pasted between the macro's braces, so it must be a
//! sequence of valid tokens with balanced delimiters, and it must not start
//! with `#!` (the expander would take that for an interpreter line, which
//! inside braces it is not). Each starts with a plain comment saying what it
//! exercises. Both lex it as edition 2021, or as the edition its name ends
//! in (`_2015`, `_2018`, `_2024`; skipped where the compiler lacks it).

use std::env;
use std::ffi::OsString;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::Command;
use zarnel_tests::{run, rustc_minor};

/// Lines of context shown before the first difference.
const CONTEXT: usize = 6;

fn manifest_dir() -> PathBuf {
    PathBuf::from(env!("CARGO_MANIFEST_DIR"))
}

fn corpus() -> Vec<PathBuf> {
    let dir = manifest_dir().join("lexer_corpus");
    let mut files: Vec<PathBuf> = fs::read_dir(&dir)
        .unwrap_or_else(|e| panic!("read {}: {e}", dir.display()))
        .map(|e| e.expect("corpus entry").path())
        .filter(|p| p.extension().map_or(false, |x| x == "rs"))
        .collect();
    files.sort();
    assert!(!files.is_empty(), "no corpus files in {}", dir.display());
    files
}

/// The edition a corpus file is lexed as, and the first Rust release that
/// has it.
fn edition_of(file: &Path) -> (&'static str, u32) {
    let stem = file.file_stem().unwrap().to_string_lossy();
    for (edition, since) in [("2015", 0), ("2018", 31), ("2024", 85)] {
        if stem.ends_with(&format!("_{edition}")) {
            return (edition, since);
        }
    }
    ("2021", 56)
}

/// Builds the dump macro straight from its one source file, so that this
/// test needs no dependency on it.
fn build_dumper(rustc: &OsString, work: &Path) -> PathBuf {
    let source = manifest_dir().join("../token-dump/src/lib.rs");
    let lib = work.join(format!("{}token_dump{}", env::consts::DLL_PREFIX, env::consts::DLL_SUFFIX));
    let result = run(
        Command::new(rustc)
            .args(["--edition", "2021", "--crate-type", "proc-macro"])
            .args(["--crate-name", "token_dump", "-o"])
            .arg(&lib)
            .arg(&source),
        "building the token-dump macro",
    );
    if let Err(e) = result {
        panic!("{e}");
    }
    lib
}

/// The compiler's listing for one corpus file.
fn rustc_dump(rustc: &OsString, dumper: &Path, work: &Path, file: &Path) -> Result<String, String> {
    let text = fs::read_to_string(file).map_err(|e| format!("read: {e}"))?;
    let stem = file.file_stem().unwrap().to_string_lossy().into_owned();
    let main = work.join(format!("{stem}.rs"));
    let program = format!("fn main() {{\n    print!(\"{{}}\", token_dump::dump! {{\n{text}\n}});\n}}\n");
    fs::write(&main, program).map_err(|e| format!("write {}: {e}", main.display()))?;
    let exe = work.join(format!("{stem}{}", env::consts::EXE_SUFFIX));
    let mut extern_arg = OsString::from("token_dump=");
    extern_arg.push(dumper);
    run(
        Command::new(rustc)
            .args(["--edition", edition_of(file).0, "--cap-lints", "allow", "-C", "debuginfo=0"])
            .arg("--extern")
            .arg(extern_arg)
            .arg("-o")
            .arg(&exe)
            .arg(&main),
        "compiling the dump program (line 3 of it is line 1 of the corpus file)",
    )?;
    run(&mut Command::new(&exe), "running the dump program")
}

/// The first difference between two listings, with the lines before it.
fn first_difference(rustc: &str, ours: &str) -> Option<String> {
    let theirs: Vec<&str> = rustc.lines().collect();
    let mine: Vec<&str> = ours.lines().collect();
    let at = (0..theirs.len().max(mine.len())).find(|&i| theirs.get(i) != mine.get(i))?;
    let mut report = format!("first difference at line {} of the listing:\n", at + 1);
    for line in &theirs[at.saturating_sub(CONTEXT)..at] {
        report.push_str(&format!("    {line}\n"));
    }
    let show = |side: Option<&&str>| side.map_or("<end of listing>".to_string(), |l| l.to_string());
    report.push_str(&format!("  rustc:  {}\n", show(theirs.get(at))));
    report.push_str(&format!("  zarnel: {}\n", show(mine.get(at))));
    for (name, side) in [("rustc", &theirs), ("zarnel", &mine)] {
        let next: Vec<&str> = side.iter().skip(at + 1).take(3).copied().collect();
        if !next.is_empty() {
            report.push_str(&format!("  then {name}: {}\n", next.join(" / ")));
        }
    }
    Some(report)
}

fn check(rustc: &OsString, tool: &Path, dumper: &Path, work: &Path, file: &Path) -> Result<(), String> {
    let want = rustc_dump(rustc, dumper, work, file)?;
    let edition = format!("--edition={}", edition_of(file).0);
    let got = run(Command::new(tool).arg("--tokens").arg(edition).arg(file), "zarnel-expand --tokens")?;
    match first_difference(&want, &got) {
        None => Ok(()),
        Some(diff) => Err(diff),
    }
}

#[test]
fn corpus_lexes_as_rustc_lexes_it() {
    let tool = match env::var_os("ZARNEL_EXPAND") {
        Some(tool) => tool,
        None => {
            eprintln!(
                "lexer_corpus: skipped: set ZARNEL_EXPAND to the zarnel-expand binary \
                 (ctest does) to compare its lexer with rustc's"
            );
            return;
        }
    };
    let tool = PathBuf::from(tool);
    assert!(tool.is_file(), "ZARNEL_EXPAND={} is not a file", tool.display());
    let rustc = env::var_os("RUSTC").unwrap_or_else(|| "rustc".into());
    let work = PathBuf::from(env!("CARGO_TARGET_TMPDIR")).join("lexer-corpus");
    fs::create_dir_all(&work).expect("create work dir");
    let dumper = build_dumper(&rustc, &work);

    let minor = rustc_minor().unwrap_or(u32::MAX);
    let (files, skipped): (Vec<PathBuf>, Vec<PathBuf>) = corpus().into_iter().partition(|f| edition_of(f).1 <= minor);
    for file in skipped {
        eprintln!("lexer_corpus: {} skipped: its edition needs a newer rustc", file.display());
    }
    let results: Vec<(PathBuf, Result<(), String>)> = std::thread::scope(|scope| {
        let handles: Vec<_> = files
            .iter()
            .map(|file| {
                let (rustc, tool, dumper, work) = (&rustc, &tool, &dumper, &work);
                scope.spawn(move || (file.clone(), check(rustc, tool, dumper, work, file)))
            })
            .collect();
        handles.into_iter().map(|h| h.join().expect("check thread")).collect()
    });

    let mut report = String::new();
    for (file, result) in results {
        if let Err(e) = result {
            let name = file.file_name().unwrap().to_string_lossy();
            report.push_str(&format!("\n== lexer_corpus/{name}: {e}"));
        }
    }
    assert!(report.is_empty(), "the lexers disagree:{report}");
}
