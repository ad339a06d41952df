//! The derive's build driver as a program, for the tests that run it whole
//! against a real compiler and jobserver: `cxx-build NAME INCLUDE DIR
//! [ENTRY...] [-- BESIDE...]` with the environment a build script gets,
//! where each ENTRY is a C function the library must define. What the
//! command after `--` printed comes out last, as a build script would print
//! it.

use std::ffi::OsString;
use std::io::Write;
use std::path::PathBuf;

#[allow(dead_code)]
#[path = "../../../zarnel-derive/build/cxx/mod.rs"]
mod cxx;

fn main() {
    let mut args = std::env::args_os().skip(1);
    let name = args.next().expect("NAME").into_string().expect("NAME in UTF-8");
    let include = PathBuf::from(args.next().expect("INCLUDE"));
    let dir = PathBuf::from(args.next().expect("DIR"));
    let entries: Vec<String> =
        args.by_ref().take_while(|a| a != "--").map(|a| a.into_string().expect("ENTRY in UTF-8")).collect();
    let entries: Vec<&str> = entries.iter().map(String::as_str).collect();
    let beside: Vec<OsString> = args.collect();
    let beside = if beside.is_empty() { Vec::new() } else { vec![beside] };
    for output in cxx::build(&name, &include, &[dir], &entries, cxx::Side::Host, &beside) {
        let _ = std::io::stdout().write_all(&output.unwrap_or_else(|| b"(the command beside did not run)\n".to_vec()));
    }
}
