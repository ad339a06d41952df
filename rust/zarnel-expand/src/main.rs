//! `zarnel-expand`: runs `#[derive(zarnel::Error)]` over Rust source files
//! and prints what it generates. The tool is C++ (`tools/` beside the
//! engine), compiled by the build script; this binary hands it the command
//! line. `zarnel-expand --help` documents it.

use std::ffi::{CString, OsString};
use std::os::raw::{c_char, c_int};

extern "C" {
    fn zarnel_expand_main(argc: c_int, argv: *mut *mut c_char) -> c_int;
}

/// An argument as the bytes a C `main` would get: on Unix exactly those
/// (they are C strings already, so none holds a NUL); elsewhere UTF-8.
fn c_argument(arg: OsString) -> CString {
    #[cfg(unix)]
    let bytes = std::os::unix::ffi::OsStringExt::into_vec(arg);
    #[cfg(not(unix))]
    let bytes = arg.to_string_lossy().into_owned().into_bytes();
    CString::new(bytes).unwrap_or_else(|_| {
        eprintln!("zarnel-expand: a command-line argument holds a NUL byte");
        std::process::exit(2)
    })
}

fn main() {
    let args: Vec<CString> = std::env::args_os().map(c_argument).collect();
    let mut argv: Vec<*mut c_char> = args.iter().map(|a| a.as_ptr() as *mut c_char).collect();
    argv.push(std::ptr::null_mut());
    let argc = c_int::try_from(args.len()).expect("too many arguments");
    // The tool reads argv only while it runs, and `args` outlives the call.
    let status = unsafe { zarnel_expand_main(argc, argv.as_mut_ptr()) };
    // `exit` flushes the C streams the tool wrote to.
    std::process::exit(status);
}
