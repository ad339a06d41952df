//! The engine's identifier tables (core/unicode_xid.cpp) against the
//! compiler's own identifier classes, over every code point: the lexer of
//! zarnel-expand and the placeholders of format strings must take as a name
//! exactly what rustc takes.
//!
//! The compiler's side is tools/xid_probe.rs, the probe the tables are
//! generated from, built and run under the compiler the tests run with. A
//! compiler other than the one that generated the tables may follow another
//! Unicode version: then the test says how far they differ and passes.

use std::env;
use std::ffi::OsString;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::Command;
use zarnel_tests::run;

fn repo() -> PathBuf {
    Path::new(env!("CARGO_MANIFEST_DIR")).join("../..")
}

/// `start LO HI` and `continue LO HI` lines, as the compiler classes them.
fn compiler_listing(rustc: &OsString, work: &Path) -> String {
    let probe = work.join(format!("{}xid_probe{}", env::consts::DLL_PREFIX, env::consts::DLL_SUFFIX));
    run(
        Command::new(rustc)
            .args(["--edition", "2021", "--crate-type", "proc-macro", "-O", "--crate-name", "xid_probe", "-o"])
            .arg(&probe)
            .arg(repo().join("tools/xid_probe.rs")),
        "building the identifier probe",
    )
    .unwrap_or_else(|e| panic!("{e}"));
    let main = work.join("classes.rs");
    fs::write(
        &main,
        "const T: (&[(u32, u32)], &[(u32, u32)]) = xid_probe::xid_ranges!();\n\
         fn main() {\n\
         \x20   for (lo, hi) in T.0 { println!(\"start {:X} {:X}\", lo, hi); }\n\
         \x20   for (lo, hi) in T.1 { println!(\"continue {:X} {:X}\", lo, hi); }\n\
         }\n",
    )
    .expect("write classes.rs");
    let exe = work.join(format!("classes{}", env::consts::EXE_SUFFIX));
    let mut extern_arg = OsString::from("xid_probe=");
    extern_arg.push(&probe);
    run(
        Command::new(rustc)
            .args(["--edition", "2021", "-C", "debuginfo=0", "--extern"])
            .arg(extern_arg)
            .arg("-o")
            .arg(&exe)
            .arg(&main),
        "compiling the class listing",
    )
    .unwrap_or_else(|e| panic!("{e}"));
    run(&mut Command::new(&exe), "running the class listing").unwrap_or_else(|e| panic!("{e}"))
}

/// The same listing read from the engine's table, and the compiler named in
/// its first lines.
fn engine_listing() -> (String, String) {
    let path = repo().join("core/unicode_xid.cpp");
    let text = fs::read_to_string(&path).unwrap_or_else(|e| panic!("read {}: {e}", path.display()));
    let header: String = text.lines().take(2).collect::<Vec<_>>().join(" ");
    let generated_by = header.split("classes of // ").nth(1).and_then(|r| r.split(" (Unicode").next());
    let mut listing = String::new();
    let mut table = "";
    for line in text.lines() {
        if line.starts_with("constexpr XidRange kStart") {
            table = "start";
        } else if line.starts_with("constexpr XidRange kContinue") {
            table = "continue";
        } else if line.starts_with("};") {
            table = "";
        } else if !table.is_empty() {
            for pair in line.split('}').filter(|p| p.contains("0x")) {
                let mut ends = pair.split(',').filter_map(|n| n.trim().trim_start_matches('{').strip_prefix("0x"));
                let (lo, hi) = (ends.next().expect("lo"), ends.next().expect("hi"));
                listing.push_str(&format!("{table} {lo} {hi}\n"));
            }
        }
    }
    (listing, generated_by.unwrap_or("").to_owned())
}

#[test]
fn identifier_classes_are_the_compilers() {
    let rustc = env::var_os("RUSTC").unwrap_or_else(|| "rustc".into());
    let work = PathBuf::from(env!("CARGO_TARGET_TMPDIR")).join("identifiers");
    fs::create_dir_all(&work).unwrap();
    let theirs = compiler_listing(&rustc, &work);
    let (ours, generated_by) = engine_listing();
    assert!(!generated_by.is_empty(), "core/unicode_xid.cpp names no compiler in its header");
    if theirs == ours {
        return;
    }
    let version = run(Command::new(&rustc).arg("--version"), "rustc --version").unwrap_or_default();
    let differing =
        theirs.lines().filter(|l| !ours.contains(l)).count() + ours.lines().filter(|l| !theirs.contains(l)).count();
    if version.trim() != generated_by {
        eprintln!(
            "identifiers: skipped: {} classes identifiers other than {generated_by}, whose tables the engine has \
             ({differing} ranges differ; regenerate them with tools/gen_unicode_xid.rs)",
            version.trim()
        );
        return;
    }
    let first = theirs.lines().zip(ours.lines()).find(|(a, b)| a != b);
    panic!("the engine's identifier tables differ from {generated_by}'s in {differing} ranges, first {first:?}");
}
