//! `zarnel-expand`: runs `#[derive(zarnel::Error)]` over Rust source files
//! and prints what it generates. The tool is C++ (`tools/` beside the
//! engine), compiled by the build script; this binary hands it the command
//! line. `zarnel-expand --help` documents it.

use std::ffi::CString;
use std::os::raw::{c_char, c_int};
use std::os::unix::ffi::OsStringExt;

extern "C" {
    fn zarnel_expand_main(argc: c_int, argv: *mut *mut c_char) -> c_int;
}

fn main() {
    // Unix arguments are C strings already: none holds a NUL.
    let args: Vec<CString> = std::env::args_os()
        .map(|a| CString::new(a.into_vec()).expect("a command-line argument holds a NUL byte"))
        .collect();
    let mut argv: Vec<*mut c_char> = args.iter().map(|a| a.as_ptr() as *mut c_char).collect();
    argv.push(std::ptr::null_mut());
    let argc = c_int::try_from(args.len()).expect("too many arguments");
    // The tool reads argv only while it runs, and `args` outlives the call.
    let status = unsafe { zarnel_expand_main(argc, argv.as_mut_ptr()) };
    // `exit` flushes the C streams the tool wrote to.
    std::process::exit(status);
}
