//! What a failed build tells the user: the compiler to install, the flags
//! that stand in the way, or the one message that ends the build.

use super::discovery::{Family, Toolchain};
use super::run::run_logged;
use std::env;
use std::ffi::{OsStr, OsString};
use std::fs;
use std::io::Write;
use std::path::Path;

/// Why the build stopped: one line for the user, and the messages of the
/// program that explain it.
pub struct Failure {
    pub message: String,
    pub details: Vec<u8>,
}

impl Failure {
    pub fn new(message: String) -> Failure {
        Failure { message, details: Vec::new() }
    }

    pub fn with_details(message: String, details: Vec<u8>) -> Failure {
        Failure { message, details }
    }

    /// Ends the build script. Cargo shows a failing script's standard
    /// output and then its standard error: the message goes to standard
    /// error alone, as its first line, with the details after it. (As a
    /// `cargo:warning` too it would be shown twice more.) Whoever calls
    /// this holds no jobserver tokens any more: `exit` skips destructors.
    pub fn exit(self) -> ! {
        eprintln!("error: {}", self.message);
        let _ = std::io::stderr().write_all(&self.details);
        std::process::exit(1);
    }
}

/// Fails with what to install when the compiler cannot take the C++20 the
/// sources need, or with the flags to change when they are what it refuses:
/// run only after a compile failed, so a working build pays nothing for it.
pub(super) fn check_cxx20(toolchain: &Toolchain, out: &Path) -> Result<(), Failure> {
    let probe = out.join("cxx20_probe.cpp");
    let program = "#if (defined(_MSVC_LANG) ? _MSVC_LANG : __cplusplus) < 202002L\n#error C++20 required\n#endif\n\
                   #include <concepts>\n#include <span>\n#include <string_view>\n\
                   template <std::integral T> constexpr T twice(T x) { return 2 * x; }\n\
                   static_assert(twice(2) == 4);\n\
                   int probe(std::span<const int> s) { return s.empty() ? 0 : s[0]; }\n";
    if fs::write(&probe, program).is_err() {
        return Ok(());
    }
    let cxx = join(&toolchain.cxx, " ");
    let log = match run_logged(toolchain.probe(&probe, true), &toolchain.env, &out.join("cxx20_probe.log")) {
        Ok((true, _)) => return Ok(()),
        Ok((false, log)) => log,
        Err(e) => return Err(needs_compiler(toolchain, &format!("could not run `{cxx}`: {e}"), Vec::new())),
    };
    if !toolchain.user_flags.is_empty() {
        if let Ok((true, _)) =
            run_logged(toolchain.probe(&probe, false), &toolchain.env, &out.join("cxx20_probe_plain.log"))
        {
            return Err(Failure::with_details(
                format!(
                    "{}: `{cxx}` compiles C++20, but not with the flags from {} (`{}`): change or remove the ones that select \
                     another language version or standard library; the compiler's messages with them follow",
                    package(),
                    join(&toolchain.flag_vars, " and "),
                    join(&toolchain.user_flags, " ")
                ),
                log,
            ));
        }
    }
    Err(needs_compiler(toolchain, &format!("`{cxx}` cannot compile C++20; its messages follow"), log))
}

pub(super) fn needs_compiler(toolchain: &Toolchain, why: &str, details: Vec<u8>) -> Failure {
    let install = match toolchain.family {
        Family::Msvc => {
            "Visual Studio 2019 16.11 or later, or its Build Tools, with the \"Desktop development with C++\" workload"
        }
        _ if toolchain.triple.contains("apple") => "Xcode 14.3 or later (xcode-select --install)",
        _ => "g++ 11 or later, or clang 14 or later",
    };
    let var = if toolchain.cross { "TARGET_CXX" } else { "HOST_CXX or CXX" };
    // Tried one by one: what was not found is all there is to say.
    let why = if toolchain.searched.is_empty() {
        why.to_string()
    } else {
        format!("none of `{}` is on PATH", join(&toolchain.searched, "`, `"))
    };
    Failure::with_details(
        format!("{} needs a C++20 compiler: install {install}, or set {var} to one ({why})", package()),
        details,
    )
}

/// A variable the build reads holds bytes that are not text.
pub(super) fn not_utf8(var: &str, value: &OsString) -> Failure {
    Failure::new(format!(
        "{}: the environment variable {var} is not valid UTF-8 ({value:?}): set it to text, or unset it",
        package()
    ))
}

/// The library lacks entry points in machine code (`missing`, as
/// `symbols::missing` tells them): named with the flags that made its
/// objects, which are then the likely cause.
pub(super) fn not_linkable(toolchain: &Toolchain, missing: &str) -> Failure {
    let vars = join(&toolchain.flag_vars, " and ");
    let (with, fix) = if toolchain.user_flags.is_empty() {
        (String::new(), format!("choose another compiler or archiver for {} (CXX, AR)", toolchain.triple))
    } else {
        (
            format!(" with the flags from {vars} (`{}`)", join(&toolchain.user_flags, " ")),
            format!("remove the flag in {vars} that changes what the compiler writes"),
        )
    };
    Failure::new(format!(
        "{}: the objects `{}` wrote{with} do not define {missing}, so the crate would not link: {fix}",
        package(),
        join(&toolchain.cxx, " ")
    ))
}

/// The words with `separator` between them.
pub(super) fn join(words: &[String], separator: &str) -> String {
    let mut text = String::new();
    for (i, word) in words.iter().enumerate() {
        if i > 0 {
            text.push_str(separator);
        }
        text.push_str(word);
    }
    text
}

pub(super) fn package() -> String {
    match env::var("CARGO_PKG_NAME") {
        Ok(name) => name,
        Err(_) => "this crate".into(),
    }
}

pub(super) fn show(word: &OsStr) -> String {
    word.to_string_lossy().into_owned()
}
