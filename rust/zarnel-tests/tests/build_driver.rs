//! The commands the bridge's build script would run, for each kind of
//! toolchain and environment: most of them cannot be run on this machine
//! (MSVC, macOS), so they are checked as data.

#[allow(dead_code)]
#[path = "../../zarnel-derive/build/cxx/mod.rs"]
mod cxx;

use cxx::discovery::{Question, Toolchain};
use cxx::jobserver::Auth;
use cxx::Side;
use std::path::{Path, PathBuf};

const LINUX: &str = "x86_64-unknown-linux-gnu";

struct Case {
    what: &'static str,
    env: &'static [(&'static str, &'static str)],
    side: Side,
    /// What `--version` prints, for a compiler whose name does not say.
    version: &'static str,
    compile: &'static str,
    archive: &'static str,
    stdlib: Option<&'static str>,
}

const GNU_FLAGS: &str = "-std=c++20 -m64 -Og -fPIC -DNDEBUG -w -I /r";
const CLANG_FLAGS: &str = "-std=c++20 -m64 -O0 -fPIC -DNDEBUG -w -I /r";
const MSVC_FLAGS: &str = "/nologo /std:c++20 /Zc:__cplusplus /permissive- /EHsc /utf-8";

fn cases() -> Vec<Case> {
    let c = |what, env, side, version, compile: String, archive: &'static str, stdlib| Case {
        what,
        env,
        side,
        version,
        compile: Box::leak(compile.into_boxed_str()),
        archive,
        stdlib,
    };
    vec![
        c(
            "the default compiler, a gcc",
            &[("HOST", LINUX), ("TARGET", LINUX)],
            Side::Host,
            "c++ (Debian 12.2.0-14) 12.2.0",
            format!("c++ {GNU_FLAGS} -c /r/u.cpp -o /o/u.o"),
            "ar crs /o/libe.a /o/u.o",
            Some("stdc++"),
        ),
        c(
            "the default compiler, a clang on its own library",
            &[("HOST", LINUX), ("TARGET", LINUX)],
            Side::Host,
            "clang version 14.0.6 #define _LIBCPP_VERSION 14000",
            format!("c++ {CLANG_FLAGS} -c /r/u.cpp -o /o/u.o"),
            "ar crs /o/libe.a /o/u.o",
            Some("c++"),
        ),
        c(
            "a wrapper and flags; the flags come after the script's own",
            &[("HOST", LINUX), ("TARGET", LINUX), ("CXX", "ccache g++"), ("CXXFLAGS", "-O2  -g"), ("ZARNEL_CXXFLAGS", "-DX")],
            Side::Host,
            "",
            format!("ccache g++ {GNU_FLAGS} -O2 -g -DX -c /r/u.cpp -o /o/u.o"),
            "ar crs /o/libe.a /o/u.o",
            Some("stdc++"),
        ),
        c(
            "rustc's cache wraps the C++ compiler too; -stdlib picks the library",
            &[
                ("HOST", LINUX),
                ("TARGET", LINUX),
                ("RUSTC_WRAPPER", "/usr/bin/sccache"),
                ("CXX", "clang++-14"),
                ("CXXFLAGS", "-stdlib=libc++"),
                ("AR", "llvm-ar-14"),
                ("ARFLAGS", "-D"),
            ],
            Side::Host,
            "",
            format!("/usr/bin/sccache clang++-14 {CLANG_FLAGS} -stdlib=libc++ -c /r/u.cpp -o /o/u.o"),
            "llvm-ar-14 crs -D /o/libe.a /o/u.o",
            Some("c++"),
        ),
        c(
            "a proc macro under --target: HOST_ beats the plain variable, which names the target's compiler",
            &[
                ("HOST", LINUX),
                ("TARGET", LINUX),
                ("CXX", "aarch64-linux-gnu-g++"),
                ("HOST_CXX", "g++"),
                ("CXXFLAGS", "-mcpu=cortex-a72"),
                ("TARGET_CXX", "aarch64-linux-gnu-g++"),
                ("CXX_aarch64-unknown-linux-gnu", "aarch64-linux-gnu-g++"),
                ("CXXSTDLIB", ""),
            ],
            Side::Host,
            "",
            format!("g++ {GNU_FLAGS} -mcpu=cortex-a72 -c /r/u.cpp -o /o/u.o"),
            "ar crs /o/libe.a /o/u.o",
            None,
        ),
        c(
            "the triple's variable beats HOST_, the dashed form the underscored",
            &[
                ("HOST", LINUX),
                ("TARGET", LINUX),
                ("HOST_CXX", "g++"),
                ("CXX_x86_64_unknown_linux_gnu", "g++-12"),
                ("CXX_x86_64-unknown-linux-gnu", "g++-13"),
                ("CXXFLAGS_x86_64_unknown_linux_gnu", "-march=native"),
            ],
            Side::Host,
            "",
            format!("g++-13 {GNU_FLAGS} -march=native -c /r/u.cpp -o /o/u.o"),
            "ar crs /o/libe.a /o/u.o",
            Some("stdc++"),
        ),
        c(
            "a build tool of a cross build stays on the host",
            &[("HOST", LINUX), ("TARGET", "aarch64-unknown-linux-gnu"), ("TARGET_CXX", "aarch64-linux-gnu-g++"), ("CXX_aarch64_unknown_linux_gnu", "x")],
            Side::Host,
            "g++ (Debian 12.2.0-14) 12.2.0",
            format!("c++ {GNU_FLAGS} -c /r/u.cpp -o /o/u.o"),
            "ar crs /o/libe.a /o/u.o",
            Some("stdc++"),
        ),
        c(
            "code for the target of a cross build: the target's toolchain by its Debian name",
            &[("HOST", LINUX), ("TARGET", "aarch64-unknown-linux-gnu"), ("HOST_CXX", "g++"), ("CXXFLAGS", "-DY")],
            Side::Target,
            "",
            "aarch64-linux-gnu-g++ -std=c++20 -Og -fPIC -DNDEBUG -w -I /r -DY -c /r/u.cpp -o /o/u.o".into(),
            "aarch64-linux-gnu-ar crs /o/libe.a /o/u.o",
            Some("stdc++"),
        ),
        c(
            "TARGET_ applies to a cross target only; a cross clang is told the triple",
            &[("HOST", LINUX), ("TARGET", "armv7-unknown-linux-gnueabihf"), ("TARGET_CXX", "clang++"), ("HOST_CXX", "g++")],
            Side::Target,
            "",
            "clang++ -std=c++20 --target=armv7-unknown-linux-gnueabihf -O0 -fPIC -DNDEBUG -w -I /r -c /r/u.cpp -o /o/u.o".into(),
            "arm-linux-gnueabihf-ar crs /o/libe.a /o/u.o",
            Some("stdc++"),
        ),
        c(
            "MinGW, cross-built from Linux: no -fPIC on Windows",
            &[("HOST", LINUX), ("TARGET", "x86_64-pc-windows-gnu")],
            Side::Target,
            "",
            "x86_64-w64-mingw32-g++ -std=c++20 -m64 -Og -DNDEBUG -w -I /r -c /r/u.cpp -o /o/u.o".into(),
            "x86_64-w64-mingw32-ar crs /o/libe.a /o/u.o",
            Some("stdc++"),
        ),
        c(
            "MinGW on Windows",
            &[("HOST", "x86_64-pc-windows-gnu"), ("TARGET", "x86_64-pc-windows-gnu")],
            Side::Host,
            "",
            "g++ -std=c++20 -m64 -Og -DNDEBUG -w -I /r -c /r/u.cpp -o /o/u.o".into(),
            "ar crs /o/libe.a /o/u.o",
            Some("stdc++"),
        ),
        c(
            "MSVC: cl.exe, the dynamic C runtime as Rust's, lib.exe",
            &[("HOST", "x86_64-pc-windows-msvc"), ("TARGET", "x86_64-pc-windows-msvc"), ("CXXFLAGS", "/DZ")],
            Side::Host,
            "",
            format!("cl.exe {MSVC_FLAGS} /MD /O1 /DNDEBUG /w /c /I/r /DZ /Fo/o/u.obj /r/u.cpp"),
            "lib.exe /nologo /OUT:/o/e.lib /o/u.obj",
            None,
        ),
        c(
            "MSVC with a static C runtime",
            &[("HOST", "x86_64-pc-windows-msvc"), ("TARGET", "x86_64-pc-windows-msvc"), ("CARGO_CFG_TARGET_FEATURE", "fxsr,crt-static,sse")],
            Side::Host,
            "",
            format!("cl.exe {MSVC_FLAGS} /MT /O1 /DNDEBUG /w /c /I/r /Fo/o/u.obj /r/u.cpp"),
            "lib.exe /nologo /OUT:/o/e.lib /o/u.obj",
            None,
        ),
        c(
            "clang-cl takes cl.exe's flags",
            &[("HOST", "x86_64-pc-windows-msvc"), ("TARGET", "x86_64-pc-windows-msvc"), ("CXX", "clang-cl.exe"), ("AR", "llvm-lib")],
            Side::Host,
            "",
            format!("clang-cl.exe {MSVC_FLAGS} /MD /Od /DNDEBUG /w /c /I/r /Fo/o/u.obj /r/u.cpp"),
            "llvm-lib /nologo /OUT:/o/e.lib /o/u.obj",
            None,
        ),
        c(
            "macOS: Apple's clang behind c++, libc++",
            &[("HOST", "aarch64-apple-darwin"), ("TARGET", "aarch64-apple-darwin")],
            Side::Host,
            "Apple clang version 15.0.0 (clang-1500.1.0.2.5)",
            "c++ -std=c++20 -O0 -fPIC -DNDEBUG -w -I /r -c /r/u.cpp -o /o/u.o".into(),
            "ar crs /o/libe.a /o/u.o",
            Some("c++"),
        ),
    ]
}

fn words(cmd: &[std::ffi::OsString]) -> String {
    cmd.iter().map(|w| w.to_string_lossy().into_owned()).collect::<Vec<_>>().join(" ")
}

#[test]
fn commands_per_toolchain_and_environment() {
    let mut wrong = Vec::new();
    for case in cases() {
        let vars = |name: &str| case.env.iter().find(|(k, _)| *k == name).map(|(_, v)| v.to_string());
        let asked = std::cell::Cell::new(0);
        let ask = |_: &[String], question: Question| {
            if let Question::Version = question {
                asked.set(asked.get() + 1);
            }
            case.version.to_string()
        };
        let toolchain = Toolchain::discover(&vars, case.side, &ask);
        let object = PathBuf::from(format!("/o/u.{}", toolchain.object_extension()));
        let compile = words(&toolchain.compile(Path::new("/r"), Path::new("/r/u.cpp"), &object));
        let library = PathBuf::from("/o").join(toolchain.library_file("e"));
        let archive = words(&toolchain.archive(&library, &[object.as_path()]));
        let stdlib = toolchain.stdlib(&ask);
        if compile != case.compile || archive != case.archive || stdlib.as_deref() != case.stdlib {
            wrong.push(format!(
                "{}:\n  compile {compile}\n  wanted  {}\n  archive {archive}\n  wanted  {}\n  stdlib {stdlib:?}, wanted {:?}",
                case.what, case.compile, case.archive, case.stdlib
            ));
        }
        if case.version.is_empty() && asked.get() > 0 {
            wrong.push(format!("{}: ran the compiler although its name says what it is", case.what));
        }
    }
    assert!(wrong.is_empty(), "{}", wrong.join("\n"));
}

#[test]
fn probe_checks_the_language_with_the_users_flags() {
    let vars = |name: &str| match name {
        "HOST" | "TARGET" => Some(LINUX.to_string()),
        "CXX" => Some("clang++".to_string()),
        "CXXFLAGS" => Some("-stdlib=libc++".to_string()),
        _ => None,
    };
    let toolchain = Toolchain::discover(&vars, Side::Host, &|_, _| String::new());
    assert_eq!(words(&toolchain.probe(Path::new("/o/p.cpp"))), "clang++ -std=c++20 -m64 -stdlib=libc++ -fsyntax-only /o/p.cpp");
    let msvc = |name: &str| Some("x86_64-pc-windows-msvc".to_string()).filter(|_| name == "HOST" || name == "TARGET");
    let toolchain = Toolchain::discover(&msvc, Side::Host, &|_, _| String::new());
    assert_eq!(words(&toolchain.probe(Path::new("p.cpp"))), format!("cl.exe {MSVC_FLAGS} /MD /O1 /Zs p.cpp"));
}

#[test]
fn jobserver_from_makeflags() {
    let cases: &[(&str, Option<Auth>)] = &[
        ("-j --jobserver-fds=3,4 --jobserver-auth=3,4", Some(Auth::Fds(3, 4))),
        ("--jobserver-fds=5,6", Some(Auth::Fds(5, 6))),
        (" -j8 --jobserver-auth=fifo:/tmp/GMfifo1 ", Some(Auth::Fifo("/tmp/GMfifo1".into()))),
        ("-j --jobserver-auth=cargo-jobserver-1234", Some(Auth::Other("cargo-jobserver-1234".into()))),
        ("-j8", None),
        ("", None),
    ];
    for (flags, want) in cases {
        assert_eq!(&cxx::jobserver::jobserver_auth(flags), want, "{flags:?}");
    }
}

#[test]
fn cross_prefixes() {
    let cases = [
        ("aarch64-unknown-linux-gnu", Some("aarch64-linux-gnu")),
        ("armv7-unknown-linux-gnueabihf", Some("arm-linux-gnueabihf")),
        ("x86_64-unknown-linux-musl", Some("x86_64-linux-musl")),
        ("riscv64gc-unknown-linux-gnu", Some("riscv64-linux-gnu")),
        ("x86_64-pc-windows-gnu", Some("x86_64-w64-mingw32")),
        ("i686-pc-windows-gnu", Some("i686-w64-mingw32")),
        ("aarch64-apple-darwin", None),
        ("x86_64-pc-windows-msvc", None),
    ];
    for (triple, want) in cases {
        assert_eq!(cxx::discovery::cross_prefix(triple).as_deref(), want, "{triple}");
    }
}

#[test]
fn units_are_of_similar_cost() {
    type Case = (&'static [u64], usize, &'static [&'static [usize]]);
    let cases: &[Case] = &[
        (&[10, 10, 10, 10], 2, &[&[0, 2], &[1, 3]]),
        (&[30, 5, 5, 5, 5, 10], 2, &[&[0], &[1, 2, 3, 4, 5]]),
        (&[1, 1, 1], 5, &[&[0], &[1], &[2]]),
        (&[4, 4, 4, 4, 4, 4], 1, &[&[0, 1, 2, 3, 4, 5]]),
        // The expensive ones apart, wherever they stand.
        (&[20, 1, 1, 20, 1, 1, 20], 3, &[&[0, 1, 5], &[2, 3], &[4, 6]]),
        (&[9, 8, 1, 1, 1, 1], 2, &[&[0, 3, 5], &[1, 2, 4]]),
        (&[], 3, &[]),
    ];
    for (sizes, k, want) in cases {
        let got = cxx::units::chunks(sizes, *k);
        let want: Vec<Vec<usize>> = want.iter().map(|c| c.to_vec()).collect();
        assert_eq!(got, want, "{sizes:?} in {k}");
    }
}

#[test]
fn a_source_costs_the_names_in_its_code() {
    let cases: &[(&str, u64)] = &[
        ("int f(int x) { return x + 1; }", 6),
        // Numbers, comments and literals name nothing.
        ("{0x1F, 2u, 3}, {4, 5}", 0),
        ("// a b c\n/* d\ne */ x", 1),
        (r#"f("a \" b", 'c', '\'', g)"#, 2),
        // Unclosed at the end of the text: counted up to there.
        ("a /* b", 1),
        ("a \"b", 1),
        ("", 0),
    ];
    for (text, want) in cases {
        assert_eq!(cxx::units::names_in_code(text.as_bytes()), *want, "{text}");
    }
}

/// The jobserver as make 4.4 passes it, a fifo: tokens are taken without
/// blocking, never more than there are, and all of them go back.
#[cfg(target_os = "linux")]
#[test]
fn jobserver_tokens_come_back() {
    use std::io::{Read, Write};
    use std::os::unix::fs::OpenOptionsExt;
    let dir = PathBuf::from(env!("CARGO_TARGET_TMPDIR")).join("jobserver-fifo");
    let _ = std::fs::remove_dir_all(&dir);
    std::fs::create_dir_all(&dir).unwrap();
    let fifo = dir.join("fifo");
    let made = std::process::Command::new("mkfifo").arg(&fifo).status();
    if !made.map_or(false, |s| s.success()) {
        eprintln!("jobserver_tokens_come_back: skipped: mkfifo is not available");
        return;
    }
    // Held open read-write, as make does, so that neither end ever closes.
    let mut pool = std::fs::OpenOptions::new().read(true).write(true).open(&fifo).unwrap();
    pool.write_all(b"+++").unwrap();

    let mut tokens = cxx::jobserver::Tokens::new(Some(Auth::Fifo(fifo.clone())), 99);
    tokens.acquire_up_to(5);
    assert_eq!(tokens.held(), 3);
    assert!(!tokens.acquire(), "a fourth token out of three");
    tokens.release();
    assert!(tokens.acquire(), "a token given back is there to take again");
    drop(tokens); // gives back what it holds

    const O_NONBLOCK: i32 = 0o4000;
    let mut nonblocking = std::fs::OpenOptions::new().read(true).custom_flags(O_NONBLOCK).open(&fifo).unwrap();
    let mut back = [0u8; 8];
    let n = nonblocking.read(&mut back).unwrap_or(0);
    assert_eq!(n, 3, "tokens in the pool after the client is gone");

    // Without a jobserver, at most NUM_JOBS at once.
    let mut fixed = cxx::jobserver::Tokens::new(None, 4);
    fixed.acquire_up_to(10);
    assert_eq!(fixed.held(), 3);
    // A jobserver that cannot be used: only the implicit token.
    let mut unusable = cxx::jobserver::Tokens::new(Some(Auth::Other("sem".into())), 4);
    assert!(!unusable.acquire());
}
