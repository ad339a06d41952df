//! String literals the engine writes anew (a format string after its
//! shorthand is rewritten) are escaped as the compiler's token model escapes
//! strings, character for character over all of Unicode: anything else is
//! at best a needless difference and at worst refused by the compiler, as
//! raw text-direction controls are.
//!
//! The compiler's side: fixtures/escapes/literal_string.rs lists
//! `proc_macro::Literal::string` of every one-character string. The
//! engine's: `zarnel-expand --plain` rewrites format strings that hold every
//! character. Both listings are built by fixtures/escapes/listing.rs. Like
//! the lexer corpus test, this needs `ZARNEL_EXPAND` (ctest sets it).

use std::env;
use std::ffi::OsString;
use std::fmt::Write as _;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::Command;
use zarnel_tests::run;

#[path = "../fixtures/escapes/listing.rs"]
mod listing;

/// Characters per format string.
const CHUNK: u32 = 4096;

fn manifest_dir() -> PathBuf {
    PathBuf::from(env!("CARGO_MANIFEST_DIR"))
}

/// The compiler's version line and listing.
fn compiler_listing(rustc: &OsString, work: &Path) -> String {
    let source = manifest_dir().join("fixtures/escapes/literal_string.rs");
    let lib = work.join(format!("{}literal_string{}", env::consts::DLL_PREFIX, env::consts::DLL_SUFFIX));
    let built = run(
        Command::new(rustc)
            .args(["--edition", "2021", "--crate-type", "proc-macro", "--crate-name", "literal_string", "-o"])
            .arg(&lib)
            .arg(&source),
        "building the literal_string macro",
    );
    built.unwrap_or_else(|e| panic!("{e}"));
    let main = work.join("table.rs");
    fs::write(&main, "fn main() {\n    print!(\"{}\", literal_string::table!());\n}\n").expect("write table.rs");
    let exe = work.join(format!("table{}", env::consts::EXE_SUFFIX));
    let mut extern_arg = OsString::from("literal_string=");
    extern_arg.push(&lib);
    let compiled = run(
        Command::new(rustc)
            .args(["--edition", "2021", "-C", "debuginfo=0", "--extern"])
            .arg(extern_arg)
            .arg("-o")
            .arg(&exe)
            .arg(&main),
        "compiling the table program",
    );
    compiled.unwrap_or_else(|e| panic!("{e}"));
    run(&mut Command::new(&exe), "running the table program").unwrap_or_else(|e| panic!("{e}"))
}

/// The Unicode version the engine's escape table was generated from.
fn engine_unicode() -> String {
    let table = manifest_dir().join("../../core/unicode_escape.cpp");
    let text = fs::read_to_string(&table).unwrap_or_else(|e| panic!("read {}: {e}", table.display()));
    let first = text.lines().next().unwrap_or("");
    let at = first.find("Unicode ").expect("a version in the table's first line") + "Unicode ".len();
    first[at..].split(';').next().unwrap_or("").trim().to_owned()
}

/// Structs whose format strings hold every character once, `{` and `}`
/// doubled, each after a `{0}` that makes the engine rewrite the string.
fn engine_input() -> String {
    let mut out = String::new();
    let chars: Vec<char> = (0..=0x10FFFFu32).filter_map(char::from_u32).collect();
    for (n, chunk) in chars.chunks(CHUNK as usize).enumerate() {
        out.push_str("#[derive(Error)]\n#[error(\"{0}");
        for &c in chunk {
            let repeat = if c == '{' || c == '}' { 2 } else { 1 };
            for _ in 0..repeat {
                let _ = write!(out, "\\u{{{:x}}}", u32::from(c));
            }
        }
        let _ = writeln!(out, "\")]\nstruct S{n}(u8);");
    }
    out
}

/// The characters of a literal body, each as the literal writes it.
fn written_characters(body: &str) -> Vec<String> {
    let mut out = Vec::new();
    let mut rest = body;
    while let Some(c) = rest.chars().next() {
        let len = if c != '\\' {
            c.len_utf8()
        } else if rest[1..].starts_with('u') {
            rest.find('}').map_or(rest.len(), |i| i + 1)
        } else {
            1 + rest[1..].chars().next().map_or(0, char::len_utf8)
        };
        out.push(rest[..len].to_owned());
        rest = &rest[len..];
    }
    out
}

/// The engine's listing, from its expansion of `engine_input`.
fn engine_listing(tool: &Path, work: &Path) -> String {
    let input = work.join("characters.rs");
    fs::write(&input, engine_input()).expect("write characters.rs");
    let expanded =
        run(Command::new(tool).arg("--plain").arg(&input), "zarnel-expand --plain").unwrap_or_else(|e| panic!("{e}"));
    let mut written = Vec::new();
    for line in expanded.lines() {
        let start = match line.find("\"{field__0}") {
            Some(at) => at + "\"{field__0}".len(),
            None => continue,
        };
        let body = &line[start..];
        // The literal ends at the first quote that no backslash escapes.
        let mut end = 0;
        let mut escaped = false;
        for (i, c) in body.char_indices() {
            match c {
                '\\' if !escaped => escaped = true,
                '"' if !escaped => {
                    end = i;
                    break;
                }
                _ => escaped = false,
            }
        }
        let mut chars = written_characters(&body[..end]).into_iter();
        // A doubled brace is the format string's, not the literal's.
        while let Some(c) = chars.next() {
            if c == "{" || c == "}" {
                let _ = chars.next();
            }
            written.push(c);
        }
    }
    let mut next = written.into_iter();
    listing::listing(|c| next.next().unwrap_or_else(|| format!("<missing {:X}>", u32::from(c))))
}

#[test]
fn new_string_literals_are_escaped_as_the_compiler_escapes_them() {
    let tool = match env::var_os("ZARNEL_EXPAND") {
        Some(tool) => PathBuf::from(tool),
        None => {
            eprintln!("escapes: skipped: set ZARNEL_EXPAND to the zarnel-expand binary (ctest does)");
            return;
        }
    };
    let rustc = env::var_os("RUSTC").unwrap_or_else(|| "rustc".into());
    let work = PathBuf::from(env!("CARGO_TARGET_TMPDIR")).join("escapes");
    fs::create_dir_all(&work).expect("create work dir");

    let theirs = compiler_listing(&rustc, &work);
    let (version_line, theirs) = theirs.split_once('\n').expect("a version line");
    let compiler_unicode = version_line.trim_start_matches("unicode ");
    let ours = engine_unicode();
    if compiler_unicode != ours {
        eprintln!(
            "escapes: skipped: this compiler follows Unicode {compiler_unicode}, the engine's table \
             Unicode {ours} (regenerate it with tools/gen_unicode_escape.rs)"
        );
        return;
    }
    let mine = engine_listing(&tool, &work);
    if theirs != mine {
        let at = theirs.lines().zip(mine.lines()).position(|(a, b)| a != b);
        let at = at.unwrap_or_else(|| theirs.lines().count().min(mine.lines().count()));
        let context = |text: &str| text.lines().skip(at.saturating_sub(2)).take(5).collect::<Vec<_>>().join("\n    ");
        panic!(
            "the escapes differ at run {}:\n  compiler:\n    {}\n  engine:\n    {}",
            at + 1,
            context(theirs),
            context(&mine)
        );
    }
}
