//! What a failed build tells the user: the compiler to install, or the
//! one message that ends the build.

use super::discovery::{Family, Toolchain};
use super::run::run_logged;
use std::env;
use std::ffi::OsStr;
use std::fs;
use std::io::Write;
use std::path::Path;

/// Fails with what to install when the compiler cannot take the C++20 the
/// sources need: run only after a compile failed, so a working build pays
/// nothing for it.
pub(super) fn check_cxx20(toolchain: &Toolchain, out: &Path) {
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

pub(super) fn needs_compiler(toolchain: &Toolchain, why: &str, details: &[u8]) -> ! {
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

pub(super) fn package() -> String {
    env::var("CARGO_PKG_NAME").unwrap_or_else(|_| "this crate".into())
}

pub(super) fn fail(message: &str) -> ! {
    // Cargo shows a failing build script's output; the `error:` line is
    // what a user looks for in it, the warning what cargo shows first.
    println!("cargo:warning={message}");
    eprintln!("error: {message}");
    std::process::exit(1);
}

pub(super) fn show(word: &OsStr) -> String {
    word.to_string_lossy().into_owned()
}
