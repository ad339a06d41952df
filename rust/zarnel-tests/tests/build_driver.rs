//! The commands the bridge's build script would run, for each kind of
//! toolchain and environment: most of them cannot be run on this machine
//! (MSVC, macOS), so they are checked as data.

#[allow(dead_code)]
#[path = "../../zarnel-derive/build/cxx/mod.rs"]
mod cxx;

use cxx::discovery::{Question, Toolchain};
use cxx::jobserver::Auth;
use cxx::runtime::Runtime;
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
    /// How the C++ runtime is linked, where the compiler has every archive
    /// it is asked for (`runtime_shown`).
    runtime: &'static str,
}

const GNU_FLAGS: &str = "-std=c++20 -m64 -Og -fPIC -DNDEBUG -w -I /r";
const CLANG_FLAGS: &str = "-std=c++20 -m64 -O0 -fPIC -DNDEBUG -w -I /r";
const MSVC_FLAGS: &str = "/nologo /std:c++20 /Zc:__cplusplus /permissive- /EHsc /utf-8";

fn cases() -> Vec<Case> {
    let c = |what, env, side, version, compile: String, archive: &'static str, runtime| Case {
        what,
        env,
        side,
        version,
        compile: Box::leak(compile.into_boxed_str()),
        archive,
        runtime,
    };
    vec![
        c(
            "the default compiler, a gcc",
            &[("HOST", LINUX), ("TARGET", LINUX)],
            Side::Host,
            "c++ (Debian 12.2.0-14) 12.2.0",
            format!("c++ {GNU_FLAGS} -fno-lto -c /r/u.cpp -o /o/u.o"),
            "ar crs /o/libe.a /o/u.o",
            "static /gcc/libstdc++.a",
        ),
        c(
            "the default compiler, a clang on its own library",
            &[("HOST", LINUX), ("TARGET", LINUX)],
            Side::Host,
            "clang version 14.0.6 #define _LIBCPP_VERSION 14000",
            format!("c++ {CLANG_FLAGS} -fno-lto -c /r/u.cpp -o /o/u.o"),
            "ar crs /o/libe.a /o/u.o",
            "static /gcc/libc++.a /gcc/libc++abi.a",
        ),
        c(
            "a wrapper and flags; the flags come after the script's own",
            &[("HOST", LINUX), ("TARGET", LINUX), ("CXX", "ccache g++"), ("CXXFLAGS", "-O2  -g"), ("ZARNEL_CXXFLAGS", "-DX")],
            Side::Host,
            "",
            format!("ccache g++ {GNU_FLAGS} -O2 -g -DX -fno-lto -c /r/u.cpp -o /o/u.o"),
            "ar crs /o/libe.a /o/u.o",
            "static /gcc/libstdc++.a",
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
            format!("/usr/bin/sccache clang++-14 {CLANG_FLAGS} -stdlib=libc++ -fno-lto -c /r/u.cpp -o /o/u.o"),
            "llvm-ar-14 crs -D /o/libe.a /o/u.o",
            "static /gcc/libc++.a /gcc/libc++abi.a",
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
            format!("g++ {GNU_FLAGS} -mcpu=cortex-a72 -fno-lto -c /r/u.cpp -o /o/u.o"),
            "ar crs /o/libe.a /o/u.o",
            "none",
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
            format!("g++-13 {GNU_FLAGS} -march=native -fno-lto -c /r/u.cpp -o /o/u.o"),
            "ar crs /o/libe.a /o/u.o",
            "static /gcc/libstdc++.a",
        ),
        c(
            "a build tool of a cross build stays on the host",
            &[("HOST", LINUX), ("TARGET", "aarch64-unknown-linux-gnu"), ("TARGET_CXX", "aarch64-linux-gnu-g++"), ("CXX_aarch64_unknown_linux_gnu", "x")],
            Side::Host,
            "g++ (Debian 12.2.0-14) 12.2.0",
            format!("c++ {GNU_FLAGS} -fno-lto -c /r/u.cpp -o /o/u.o"),
            "ar crs /o/libe.a /o/u.o",
            "static /gcc/libstdc++.a",
        ),
        c(
            "code for the target of a cross build: the target's toolchain by its Debian name",
            &[("HOST", LINUX), ("TARGET", "aarch64-unknown-linux-gnu"), ("HOST_CXX", "g++"), ("CXXFLAGS", "-DY")],
            Side::Target,
            "",
            "aarch64-linux-gnu-g++ -std=c++20 -Og -fPIC -DNDEBUG -w -I /r -DY -fno-lto -c /r/u.cpp -o /o/u.o".into(),
            "aarch64-linux-gnu-ar crs /o/libe.a /o/u.o",
            "static /gcc/libstdc++.a",
        ),
        c(
            "TARGET_ applies to a cross target only; a cross clang is told the triple",
            &[("HOST", LINUX), ("TARGET", "armv7-unknown-linux-gnueabihf"), ("TARGET_CXX", "clang++"), ("HOST_CXX", "g++")],
            Side::Target,
            "",
            "clang++ -std=c++20 --target=armv7-unknown-linux-gnueabihf -O0 -fPIC -DNDEBUG -w -I /r -fno-lto -c /r/u.cpp -o /o/u.o".into(),
            "arm-linux-gnueabihf-ar crs /o/libe.a /o/u.o",
            "static /gcc/libstdc++.a",
        ),
        c(
            "MinGW, cross-built from Linux: no -fPIC on Windows",
            &[("HOST", LINUX), ("TARGET", "x86_64-pc-windows-gnu")],
            Side::Target,
            "",
            "x86_64-w64-mingw32-g++ -std=c++20 -m64 -Og -DNDEBUG -w -I /r -fno-lto -c /r/u.cpp -o /o/u.o".into(),
            "x86_64-w64-mingw32-ar crs /o/libe.a /o/u.o",
            "static /gcc/libstdc++.a",
        ),
        c(
            "MinGW on Windows",
            &[("HOST", "x86_64-pc-windows-gnu"), ("TARGET", "x86_64-pc-windows-gnu")],
            Side::Host,
            "",
            "g++ -std=c++20 -m64 -Og -DNDEBUG -w -I /r -fno-lto -c /r/u.cpp -o /o/u.o".into(),
            "ar crs /o/libe.a /o/u.o",
            "static /gcc/libstdc++.a",
        ),
        c(
            "MSVC: cl.exe, the dynamic C runtime as Rust's, lib.exe",
            &[("HOST", "x86_64-pc-windows-msvc"), ("TARGET", "x86_64-pc-windows-msvc"), ("CXXFLAGS", "/DZ")],
            Side::Host,
            "",
            format!("cl.exe {MSVC_FLAGS} /MD /O1 /DNDEBUG /w /c /I/r /DZ /GL- /Fo/o/u.obj /r/u.cpp"),
            "lib.exe /nologo /OUT:/o/e.lib /o/u.obj",
            "none",
        ),
        c(
            "MSVC with a static C runtime",
            &[("HOST", "x86_64-pc-windows-msvc"), ("TARGET", "x86_64-pc-windows-msvc"), ("CARGO_CFG_TARGET_FEATURE", "fxsr,crt-static,sse")],
            Side::Host,
            "",
            format!("cl.exe {MSVC_FLAGS} /MT /O1 /DNDEBUG /w /c /I/r /GL- /Fo/o/u.obj /r/u.cpp"),
            "lib.exe /nologo /OUT:/o/e.lib /o/u.obj",
            "none",
        ),
        c(
            "clang-cl takes cl.exe's flags",
            &[("HOST", "x86_64-pc-windows-msvc"), ("TARGET", "x86_64-pc-windows-msvc"), ("CXX", "clang-cl.exe"), ("AR", "llvm-lib")],
            Side::Host,
            "",
            format!("clang-cl.exe {MSVC_FLAGS} /MD /Od /DNDEBUG /w /c /I/r -fno-lto /Fo/o/u.obj /r/u.cpp"),
            "llvm-lib /nologo /OUT:/o/e.lib /o/u.obj",
            "none",
        ),
        c(
            "macOS: Apple's clang behind c++, libc++",
            &[("HOST", "aarch64-apple-darwin"), ("TARGET", "aarch64-apple-darwin")],
            Side::Host,
            "Apple clang version 15.0.0 (clang-1500.1.0.2.5)",
            "c++ -std=c++20 -O0 -fPIC -DNDEBUG -w -I /r -fno-lto -c /r/u.cpp -o /o/u.o".into(),
            "ar crs /o/libe.a /o/u.o",
            "shared c++",
        ),
    ]
}

fn words(cmd: &[std::ffi::OsString]) -> String {
    cmd.iter().map(|w| w.to_string_lossy().into_owned()).collect::<Vec<_>>().join(" ")
}

fn runtime_shown(runtime: &Runtime) -> String {
    match runtime {
        Runtime::None => "none".into(),
        Runtime::Shared(lib) => format!("shared {lib}"),
        Runtime::Static { archives, .. } => {
            let paths: Vec<String> = archives.iter().map(|a| a.display().to_string()).collect();
            format!("static {}", paths.join(" "))
        }
    }
}

#[test]
fn commands_per_toolchain_and_environment() {
    let mut wrong = Vec::new();
    for case in cases() {
        let vars = |name: &str| case.env.iter().find(|(k, _)| *k == name).map(|(_, v)| v.to_string());
        let asked = std::cell::Cell::new(0);
        let ask = |_: &[String], question: Question| match question {
            Question::FileName(name) => format!("/gcc/{name}"),
            Question::Version => {
                asked.set(asked.get() + 1);
                case.version.to_string()
            }
            Question::Libcxx => case.version.to_string(),
            // Every default compiler is installed.
            Question::Installed => "/usr/bin/found".to_string(),
        };
        let toolchain = Toolchain::discover(&vars, case.side, &ask);
        let object = PathBuf::from(format!("/o/u.{}", toolchain.object_extension()));
        let compile = words(&toolchain.compile(Path::new("/r"), Path::new("/r/u.cpp"), &object));
        let library = PathBuf::from("/o").join(toolchain.library_file("e"));
        let archive = words(&toolchain.archive(&library, &[object.as_path()]));
        let runtime = runtime_shown(&toolchain.runtime(&ask));
        if compile != case.compile || archive != case.archive || runtime != case.runtime {
            wrong.push(format!(
                "{}:\n  compile {compile}\n  wanted  {}\n  archive {archive}\n  wanted  {}\n  runtime {runtime}, wanted {}",
                case.what, case.compile, case.archive, case.runtime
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
    assert_eq!(
        words(&toolchain.probe(Path::new("/o/p.cpp"), true)),
        "clang++ -std=c++20 -m64 -stdlib=libc++ -fsyntax-only /o/p.cpp"
    );
    // Without them, to tell whether they are what the compiler refuses.
    assert_eq!(words(&toolchain.probe(Path::new("/o/p.cpp"), false)), "clang++ -std=c++20 -m64 -fsyntax-only /o/p.cpp");
    let msvc = |name: &str| Some("x86_64-pc-windows-msvc".to_string()).filter(|_| name == "HOST" || name == "TARGET");
    let toolchain = Toolchain::discover(&msvc, Side::Host, &|_, _| String::new());
    assert_eq!(words(&toolchain.probe(Path::new("p.cpp"), true)), format!("cl.exe {MSVC_FLAGS} /MD /O1 /Zs p.cpp"));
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

/// The driver run whole, as a build script, against this machine's `c++`
/// and a jobserver fifo holding three tokens: what it prints on success and
/// on each kind of failure, and that every token is back in the pool when
/// it exits, whichever way it exits.
#[cfg(target_os = "linux")]
#[test]
fn whole_builds_print_commands_fail_once_and_give_tokens_back() {
    use std::fs;
    use std::io::{Read, Write};
    use std::os::unix::fs::OpenOptionsExt;
    use std::process::Command;

    let compiler = Command::new("c++").arg("--version").output();
    if !compiler.map_or(false, |o| o.status.success()) {
        eprintln!("whole_builds...: skipped: no c++ on PATH");
        return;
    }
    let work = PathBuf::from(env!("CARGO_TARGET_TMPDIR")).join("build-driver-whole");
    let _ = fs::remove_dir_all(&work);
    fs::create_dir_all(&work).unwrap();
    let fifo = work.join("fifo");
    if !Command::new("mkfifo").arg(&fifo).status().map_or(false, |s| s.success()) {
        eprintln!("whole_builds...: skipped: mkfifo is not available");
        return;
    }
    let mut pool = fs::OpenOptions::new().read(true).write(true).open(&fifo).unwrap();
    pool.write_all(b"+++").unwrap();

    struct Case {
        what: &'static str,
        /// `name.cpp` and its text, in the case's source directory.
        files: &'static [(&'static str, &'static str)],
        env: &'static [(&'static str, &'static str)],
        /// Variables whose values are bytes, not text.
        raw_env: &'static [(&'static str, &'static [u8])],
        /// Programs that alone make up PATH, linked from the real PATH
        /// (none: the real PATH).
        path: &'static [&'static str],
        /// The compiler the units' logs must show.
        compiler: &'static str,
        /// A file put where the objects' directory goes.
        block_objects: bool,
        /// The first line of standard error (none: success).
        error: Option<&'static str>,
        /// Further text standard error must hold.
        details: &'static [&'static str],
    }
    // The functions the library must define, as the bridge's: `fine`.
    const FINE: (&str, &str) = ("fine.cpp", "extern \"C\" int fine() { return 1; }\n");
    const BASE: Case = Case {
        what: "",
        files: &[FINE],
        env: &[],
        raw_env: &[],
        path: &[],
        compiler: "c++",
        block_objects: false,
        error: None,
        details: &[],
    };
    let cases = [
        Case { what: "a build that works", files: &[FINE, ("more.cpp", "int more() { return 2; }\n")], ..BASE },
        Case {
            what: "a compiler that is not there",
            env: &[("CXX", "/nonexistent/c++")],
            error: Some("error: zarnel-tests needs a C++20 compiler: install g++ 11 or later, or clang 14 or later, or set HOST_CXX or CXX to one (could not run `/nonexistent/c++`: "),
            ..BASE
        },
        Case {
            what: "an error in one file, after the file it shares a unit with",
            files: &[("a.cpp", "int a() { return 1; }\n"), ("b.cpp", "int b() { return undeclared; }\n")],
            error: Some("error: compiling with `c++` failed in fx/b.cpp; the compiler's messages follow"),
            details: &["running: \"c++\"", "b.cpp", "undeclared"],
            ..BASE
        },
        Case {
            what: "the user's flags keep the compiler from C++20",
            files: &[("c20.cpp", "#include <span>\nint n(std::span<const int> s) { return (int)s.size(); }\n")],
            env: &[("CXXFLAGS", "-std=c++17")],
            error: Some("error: zarnel-tests: `c++` compiles C++20, but not with the flags from CXXFLAGS (`-std=c++17`): "),
            details: &["-std=c++17"],
            ..BASE
        },
        Case { what: "a failure while tokens are held (no directory for the objects)", block_objects: true, error: Some("error: cannot create "), ..BASE },
        // Objects of bytecode alone would link into a library that lacks
        // the entry points in machine code.
        Case { what: "link-time optimisation asked for", env: &[("CXXFLAGS", "-O2 -flto=auto"), ("ZARNEL_CXXFLAGS", "-flto")], ..BASE },
        Case {
            what: "flags that make the compiler write no object code",
            env: &[("CXXFLAGS", "-O1"), ("ZARNEL_CXXFLAGS", "-S")],
            error: Some(
                "error: zarnel-tests: the objects `c++` wrote with the flags from CXXFLAGS and ZARNEL_CXXFLAGS (`-O1 -S`) do not define `fine` in machine code \
                 (they hold something other than object code, such as assembly), so the crate would not link: remove the flag in CXXFLAGS and ZARNEL_CXXFLAGS that changes what the compiler writes",
            ),
            ..BASE
        },
        Case {
            what: "flags that are not text",
            raw_env: &[("CXXFLAGS", b"-O2 -DX=\xff")],
            error: Some("error: zarnel-tests: the environment variable CXXFLAGS is not valid UTF-8 (\"-O2 -DX=\\xFF\"): set it to text, or unset it"),
            ..BASE
        },
        Case {
            what: "a compiler that is not text, under the name that wins",
            env: &[("CXX", "g++")],
            raw_env: &[("HOST_CXX", b"g\xff++")],
            error: Some("error: zarnel-tests: the environment variable HOST_CXX is not valid UTF-8 (\"g\\xFF++\"): set it to text, or unset it"),
            ..BASE
        },
        // Shadowed by HOST_CXX, so never read.
        // Even where another name wins: a variable of the build's that is
        // not text is a mistake to point out.
        Case {
            what: "a compiler that is not text, under a name that loses",
            env: &[("HOST_CXX", "c++")],
            raw_env: &[("CXX", b"g\xff++")],
            error: Some("error: zarnel-tests: the environment variable CXX is not valid UTF-8 (\"g\\xFF++\"): set it to text, or unset it"),
            ..BASE
        },
        Case { what: "only clang++ installed", path: &["clang++", "ar", "echo"], compiler: "clang++", ..BASE },
        Case {
            what: "no compiler installed",
            path: &["ar", "echo"],
            error: Some("error: zarnel-tests needs a C++20 compiler: install g++ 11 or later, or clang 14 or later, or set HOST_CXX or CXX to one (none of `c++`, `g++`, `clang++` is on PATH)"),
            ..BASE
        },
    ];
    let mut wrong = Vec::new();
    'cases: for (n, case) in cases.iter().enumerate() {
        let dir = work.join(format!("case{n}"));
        let sources = dir.join("fx");
        let out = dir.join("out");
        fs::create_dir_all(&sources).unwrap();
        fs::create_dir_all(&out).unwrap();
        for (name, text) in case.files {
            fs::write(sources.join(name), text).unwrap();
        }
        if case.block_objects {
            fs::write(out.join("fx-obj"), "").unwrap();
        } else {
            // As a build that cargo gave up on leaves them.
            fs::create_dir_all(out.join("fx-obj")).unwrap();
            fs::write(out.join("fx-obj/fx_0.o.1.tmp"), "half").unwrap();
            fs::write(out.join("libfx.a.1.tmp"), "half").unwrap();
        }
        let bin = dir.join("bin");
        if !case.path.is_empty() {
            fs::create_dir_all(&bin).unwrap();
            for program in case.path {
                let found = std::env::split_paths(&std::env::var_os("PATH").unwrap())
                    .map(|d| d.join(program))
                    .find(|p| p.is_file());
                match found {
                    Some(real) => std::os::unix::fs::symlink(real, bin.join(program)).unwrap(),
                    None => {
                        eprintln!("whole_builds...: {}: skipped: no {program} on PATH", case.what);
                        continue 'cases;
                    }
                }
            }
        }
        let mut cmd = Command::new(env!("CARGO_BIN_EXE_cxx-build"));
        cmd.args([
            "fx".as_ref(),
            dir.as_os_str(),
            sources.as_os_str(),
            "fine".as_ref(),
            "--".as_ref(),
            "echo".as_ref(),
            "cargo:rustc-cfg=beside".as_ref(),
        ]);
        for var in [
            "CXX",
            "HOST_CXX",
            "CXXFLAGS",
            "HOST_CXXFLAGS",
            "ZARNEL_CXXFLAGS",
            "CXXSTDLIB",
            "RUSTC_WRAPPER",
            "MAKEFLAGS",
            "MFLAGS",
        ] {
            cmd.env_remove(var);
        }
        cmd.env("OUT_DIR", &out)
            .env("HOST", LINUX)
            .env("TARGET", LINUX)
            .env("NUM_JOBS", "4")
            .env("CARGO_PKG_NAME", "zarnel-tests")
            .env("CARGO_MAKEFLAGS", format!("-j --jobserver-auth=fifo:{}", fifo.display()))
            .envs(case.env.iter().copied());
        for (var, value) in case.raw_env {
            cmd.env(var, std::os::unix::ffi::OsStrExt::from_bytes(*value) as &std::ffi::OsStr);
        }
        if !case.path.is_empty() {
            cmd.env("PATH", &bin);
        }
        let output = cmd.output().unwrap();
        let stdout = String::from_utf8_lossy(&output.stdout);
        let stderr = String::from_utf8_lossy(&output.stderr);
        let mut problems = Vec::new();
        match case.error {
            None => {
                if !output.status.success() {
                    problems.push("failed".to_string());
                }
                let library = out.join("libfx.a");
                if !library.is_file() || !stdout.contains("cargo:rustc-link-lib=static=fx\n") {
                    problems.push("no library, or no directive for it".into());
                }
                if !stdout.ends_with("cargo:rustc-cfg=beside\n") {
                    problems.push("what the command beside printed is not last".into());
                }
                let logs: Vec<PathBuf> = fs::read_dir(out.join("fx-obj"))
                    .unwrap()
                    .map(|e| e.unwrap().path())
                    .filter(|p| p.extension().map_or(false, |e| e == "log"))
                    .collect();
                for log in &logs {
                    let text = fs::read_to_string(log).unwrap();
                    let first = text.lines().next().unwrap_or("");
                    if !first.starts_with(&format!("running: \"{}\" ", case.compiler)) || !stdout.contains(first) {
                        problems.push(format!(
                            "{} does not start with the command cargo -vv shows: {first:?}",
                            log.display()
                        ));
                    }
                }
                if logs.is_empty() {
                    problems.push("no unit logs".into());
                }
                let left: Vec<String> = fs::read_dir(&out)
                    .unwrap()
                    .chain(fs::read_dir(out.join("fx-obj")).unwrap())
                    .map(|e| e.unwrap().file_name().to_string_lossy().into_owned())
                    .filter(|f| f.ends_with(".tmp"))
                    .collect();
                if !left.is_empty() {
                    problems.push(format!("half-written names left: {left:?}"));
                }
            }
            Some(first) => {
                if output.status.code() != Some(1) {
                    problems.push(format!("exit status {:?}", output.status.code()));
                }
                if !stderr.starts_with(first) {
                    problems.push(format!("stderr does not start with {first:?}"));
                }
                let message = stderr.lines().next().unwrap_or("").trim_start_matches("error: ");
                if stderr.matches(message).count() != 1 || stdout.contains(message) || stdout.contains("cargo:warning")
                {
                    problems.push("the message is not printed exactly once".into());
                }
                for detail in case.details {
                    if !stderr.contains(detail) {
                        problems.push(format!("stderr lacks {detail:?}"));
                    }
                }
            }
        }
        const O_NONBLOCK: i32 = 0o4000;
        let mut reader = fs::OpenOptions::new().read(true).custom_flags(O_NONBLOCK).open(&fifo).unwrap();
        let mut back = [0u8; 8];
        let tokens = reader.read(&mut back).unwrap_or(0);
        pool.write_all(&back[..tokens]).unwrap();
        if tokens != 3 {
            problems.push(format!("{tokens} of 3 tokens back in the pool"));
        }
        if !problems.is_empty() {
            wrong.push(format!(
                "{}:\n  {}\n--- stdout\n{stdout}--- stderr\n{stderr}",
                case.what,
                problems.join("\n  ")
            ));
        }
    }
    assert!(wrong.is_empty(), "{}", wrong.join("\n"));
}

/// Where the C++ runtime comes from: the compiler's static archives where
/// it has them all and the platform allows, the shared library elsewhere,
/// `CXXSTDLIB` above everything.
#[test]
fn runtime_static_where_the_archives_are() {
    // (what, environment, archives the compiler has, wanted)
    type Case = (&'static str, &'static [(&'static str, &'static str)], &'static [&'static str], &'static str);
    let linux = |extra: &'static [(&'static str, &'static str)]| -> Vec<(&'static str, &'static str)> {
        let mut env = vec![("HOST", LINUX), ("TARGET", LINUX)];
        env.extend_from_slice(extra);
        env
    };
    let cases: &[Case] = &[
        (
            "g++ with its archive, asked past the cache",
            &[("CXX", "g++"), ("RUSTC_WRAPPER", "sccache")],
            &["libstdc++.a"],
            "static /gcc/libstdc++.a",
        ),
        ("g++ without one (no static package installed)", &[("CXX", "g++")], &[], "shared stdc++"),
        (
            "libc++ needs libc++abi too",
            &[("CXX", "clang++"), ("CXXFLAGS", "-stdlib=libc++")],
            &["libc++.a", "libc++abi.a"],
            "static /gcc/libc++.a /gcc/libc++abi.a",
        ),
        (
            "libc++ without libc++abi's archive",
            &[("CXX", "clang++"), ("CXXFLAGS", "-stdlib=libc++")],
            &["libc++.a"],
            "shared c++",
        ),
        ("CXXSTDLIB names the library", &[("CXX", "g++"), ("CXXSTDLIB", "stdc++")], &["libstdc++.a"], "shared stdc++"),
        ("CXXSTDLIB set empty: none", &[("CXX", "g++"), ("CXXSTDLIB", "")], &["libstdc++.a"], "none"),
    ];
    let others: &[Case] = &[
        (
            "MinGW",
            &[("HOST", "x86_64-pc-windows-gnu"), ("TARGET", "x86_64-pc-windows-gnu")],
            &["libstdc++.a"],
            "static /gcc/libstdc++.a",
        ),
        (
            "macOS keeps the system's libc++",
            &[("HOST", "aarch64-apple-darwin"), ("TARGET", "aarch64-apple-darwin"), ("CXX", "clang++")],
            &["libc++.a", "libc++abi.a"],
            "shared c++",
        ),
        (
            "FreeBSD likewise",
            &[("HOST", "x86_64-unknown-freebsd"), ("TARGET", "x86_64-unknown-freebsd"), ("CXX", "clang++")],
            &["libc++.a", "libc++abi.a"],
            "shared c++",
        ),
        (
            "Android's shared libc++",
            &[("HOST", "aarch64-linux-android"), ("TARGET", "aarch64-linux-android"), ("CXX", "clang++")],
            &["libc++.a"],
            "shared c++_shared",
        ),
    ];
    let mut wrong = Vec::new();
    for (what, env, have, want) in cases
        .iter()
        .map(|&(w, e, h, x)| (w, linux(e), h, x))
        .chain(others.iter().map(|&(w, e, h, x)| (w, e.to_vec(), h, x)))
    {
        let vars = |name: &str| env.iter().find(|(k, _)| *k == name).map(|(_, v)| v.to_string());
        let queries = std::cell::RefCell::new(Vec::new());
        let ask = |cmd: &[String], question: Question| match question {
            Question::FileName(name) => {
                queries.borrow_mut().push(cmd.join(" "));
                if have.contains(&name.as_str()) {
                    format!("/gcc/{name}")
                } else {
                    name
                }
            }
            _ => String::new(),
        };
        let toolchain = Toolchain::discover(&vars, Side::Host, &ask);
        let got = runtime_shown(&toolchain.runtime(&ask));
        if got != want {
            wrong.push(format!("{what}: {got}, wanted {want}"));
        }
        // The compiler is asked with the flags that pick its library and
        // target, without a cache in front.
        let first = queries.borrow().first().cloned();
        if let Some(query) = first {
            let flags = vars("CXXFLAGS").unwrap_or_default();
            if !query.ends_with(&flags) || query.contains("sccache") {
                wrong.push(format!("{what}: asked `{query}`"));
            }
        }
    }
    assert!(wrong.is_empty(), "{}", wrong.join("\n"));
}

/// The directives that link the runtime: the archives under names of the
/// library's own in its directory, or the shared library when the probe
/// could not link them into a shared object.
#[cfg(unix)]
#[test]
fn runtime_directives() {
    use cxx::runtime::directives;
    let dir = PathBuf::from(env!("CARGO_TARGET_TMPDIR")).join("runtime-directives");
    let _ = std::fs::remove_dir_all(&dir);
    std::fs::create_dir_all(dir.join("gcc")).unwrap();
    let archives: Vec<PathBuf> = ["libc++.a", "libc++abi.a"].iter().map(|a| dir.join("gcc").join(a)).collect();
    for archive in &archives {
        std::fs::write(archive, "!<arch>\n").unwrap();
    }
    let runtime = Runtime::Static { archives: archives.clone(), shared: "c++".into() };
    let gcc = dir.join("gcc").display().to_string();
    assert_eq!(
        directives(&runtime, true, "e", &dir),
        [
            format!("cargo:rerun-if-changed={gcc}/libc++.a"),
            "cargo:rustc-link-lib=static=e_c++".to_string(),
            format!("cargo:rerun-if-changed={gcc}/libc++abi.a"),
            "cargo:rustc-link-lib=static=e_c++abi".to_string(),
            "cargo:rustc-link-arg=-Wl,--exclude-libs,ALL".to_string(),
        ]
    );
    assert_eq!(std::fs::read(dir.join("libe_c++abi.a")).unwrap(), b"!<arch>\n");
    assert_eq!(directives(&runtime, false, "e", &dir), ["cargo:rustc-link-lib=c++"]);
    assert_eq!(directives(&Runtime::None, true, "e", &dir), Vec::<String>::new());
}

/// The default compiler, else the first of the others that is installed,
/// in the order a user expects; a compiler the environment names is taken
/// as it is, without a look at PATH.
#[test]
fn the_first_default_compiler_installed() {
    type Case = (&'static str, &'static [(&'static str, &'static str)], &'static [&'static str], &'static str);
    let cases: &[Case] = &[
        ("c++ first", &[], &["c++", "g++", "clang++"], "c++"),
        ("then g++", &[], &["clang++", "g++"], "g++"),
        ("then clang++", &[], &["clang++"], "clang++"),
        ("none: c++, to say so when it does not run", &[], &[], "c++"),
        ("the variable's compiler, installed or not", &[("CXX", "g++-12")], &["clang++"], "g++-12"),
        (
            "MinGW's g++, then clang++",
            &[("HOST", "x86_64-pc-windows-gnu"), ("TARGET", "x86_64-pc-windows-gnu")],
            &["clang++"],
            "clang++",
        ),
        (
            "a cross compiler by its name alone",
            &[("TARGET", "aarch64-unknown-linux-gnu")],
            &["clang++"],
            "aarch64-linux-gnu-g++",
        ),
    ];
    let mut wrong = Vec::new();
    for (what, env, installed, want) in cases {
        let vars = |name: &str| match env.iter().find(|(k, _)| *k == name) {
            Some((_, v)) => Some(v.to_string()),
            None if name == "HOST" || name == "TARGET" => Some(LINUX.to_string()),
            None => None,
        };
        let looked = std::cell::RefCell::new(Vec::new());
        let ask = |cmd: &[String], question: Question| match question {
            Question::Installed => {
                looked.borrow_mut().push(cmd[0].clone());
                if installed.contains(&cmd[0].as_str()) {
                    format!("/usr/bin/{}", cmd[0])
                } else {
                    String::new()
                }
            }
            _ => String::new(),
        };
        let side = if env.iter().any(|(k, _)| *k == "TARGET") { Side::Target } else { Side::Host };
        let toolchain = Toolchain::discover(&vars, side, &ask);
        if toolchain.cxx != [want.to_string()] {
            wrong.push(format!("{what}: {:?}, wanted {want}", toolchain.cxx));
        }
        if vars("CXX").is_some() && !looked.borrow().is_empty() {
            wrong.push(format!("{what}: looked for {:?} although CXX names the compiler", looked.borrow()));
        }
    }
    assert!(wrong.is_empty(), "{}", wrong.join("\n"));
}

/// The check that a library defines its entry points in machine code,
/// over the objects this machine's compilers write in each format (ELF of
/// both byte orders and widths, Mach-O, COFF and big COFF) and archives of
/// each kind (GNU, BSD, Windows; long member names): bytecode and other
/// output do not count, whatever the archive's index says, and neither do
/// names an object only refers to. Damaged archives are read without a
/// panic.
#[cfg(unix)]
#[test]
fn entry_points_are_read_from_the_objects() {
    use cxx::symbols::missing;
    use std::fs;
    use std::process::Command;
    let dir = PathBuf::from(env!("CARGO_TARGET_TMPDIR")).join("entry-points");
    let _ = fs::remove_dir_all(&dir);
    fs::create_dir_all(&dir).unwrap();
    let source = dir.join("entry.cpp");
    fs::write(&source, "extern \"C\" int elsewhere();\nextern \"C\" int value = 2;\nextern \"C\" int entry() { return elsewhere() + value; }\n").unwrap();
    let entries = ["entry", "value", "elsewhere"];
    let installed =
        |program: &str| Command::new(program).arg("--version").output().map_or(false, |o| o.status.success());
    // The archivers: GNU's, BSD's, Windows'.
    #[derive(Clone, Copy)]
    enum Ar {
        Gnu,
        Bsd,
        Lib,
    }
    // (what, compiler and flags, archiver, the entries missing as the
    // error names them)
    type Case = (&'static str, &'static [&'static str], Ar, &'static str);
    const MACHINE_CODE: &str = "`elsewhere` in machine code";
    let cases: &[Case] = &[
        ("g++, ELF64", &["g++", "-c"], Ar::Gnu, MACHINE_CODE),
        ("g++ -m32, ELF32", &["g++", "-m32", "-c"], Ar::Gnu, MACHINE_CODE),
        ("g++ -flto: GCC's bytecode alone", &["g++", "-O2", "-flto=auto", "-c"], Ar::Gnu, "`entry`, `value` and `elsewhere` in machine code (they hold GCC's link-time-optimisation bytecode)"),
        ("g++ -flto -fno-lto", &["g++", "-flto", "-fno-lto", "-c"], Ar::Gnu, MACHINE_CODE),
        ("g++ -flto -ffat-lto-objects: machine code beside the bytecode", &["g++", "-flto", "-ffat-lto-objects", "-c"], Ar::Gnu, MACHINE_CODE),
        ("g++ -S: assembly", &["g++", "-S"], Ar::Gnu, "`entry`, `value` and `elsewhere` in machine code (they hold something other than object code, such as assembly)"),
        ("clang -flto: LLVM bitcode", &["clang++", "-flto", "-c"], Ar::Gnu, "`entry`, `value` and `elsewhere` in machine code (they hold LLVM bitcode)"),
        ("clang, big-endian ELF64", &["clang++", "--target=powerpc64-linux-gnu", "-c"], Ar::Gnu, MACHINE_CODE),
        ("clang, big-endian ELF32", &["clang++", "--target=mips-linux-gnu", "-c"], Ar::Gnu, MACHINE_CODE),
        ("clang, Mach-O 64, BSD archive", &["clang++", "--target=arm64-apple-macos11", "-c"], Ar::Bsd, MACHINE_CODE),
        ("clang, Mach-O 32, BSD archive", &["clang++", "--target=i386-apple-darwin", "-c"], Ar::Bsd, MACHINE_CODE),
        ("clang, COFF x86-64, Windows archive", &["clang++", "--target=x86_64-pc-windows-msvc", "-c"], Ar::Lib, MACHINE_CODE),
        ("clang, COFF x86 (underscored names)", &["clang++", "--target=i686-pc-windows-msvc", "-c"], Ar::Lib, MACHINE_CODE),
        ("clang, COFF ARM64", &["clang++", "--target=aarch64-pc-windows-msvc", "-c"], Ar::Lib, MACHINE_CODE),
        ("MinGW g++, COFF", &["x86_64-w64-mingw32-g++", "-c"], Ar::Gnu, MACHINE_CODE),
        ("MinGW g++ -mbig-obj, big COFF", &["x86_64-w64-mingw32-g++", "-Wa,-mbig-obj", "-c"], Ar::Gnu, MACHINE_CODE),
    ];
    let mut wrong = Vec::new();
    let mut archives = Vec::new();
    for (n, (what, compiler, ar, want)) in cases.iter().enumerate() {
        let archiver: &[&str] = match ar {
            Ar::Gnu => &["ar", "crs"],
            Ar::Bsd => &["llvm-ar", "--format=darwin", "crs"],
            Ar::Lib => &["llvm-lib"],
        };
        if !installed(compiler[0]) || !installed(archiver[0]) {
            eprintln!("entry_points...: {what}: skipped: {} or {} is not installed", compiler[0], archiver[0]);
            continue;
        }
        // A name longer than the archive header holds.
        let object = dir.join(format!("object_with_a_long_name_{n}.o"));
        let library = dir.join(format!("lib{n}.a"));
        let compiled = Command::new(compiler[0])
            .args(&compiler[1..])
            .arg("-w")
            .arg(&source)
            .arg("-o")
            .arg(&object)
            .status()
            .unwrap();
        let mut archive = Command::new(archiver[0]);
        archive.args(&archiver[1..]);
        match ar {
            Ar::Lib => archive.arg(format!("/out:{}", library.display())),
            _ => archive.arg(&library),
        };
        let archived = compiled.success() && archive.arg(&object).status().unwrap().success();
        if !archived {
            wrong.push(format!("{what}: could not compile or archive"));
            continue;
        }
        let bytes = fs::read(&library).unwrap();
        let got = missing(&bytes, &entries);
        if got.as_deref() != Some(*want) {
            wrong.push(format!("{what}: {got:?}, wanted {want:?}"));
        }
        archives.push(bytes);
    }
    if archives.is_empty() {
        eprintln!("entry_points...: skipped: no compiler");
        return;
    }
    // A thin archive's objects are elsewhere: not read.
    assert!(missing(b"!<thin>\n", &entries).is_none());
    // With everything it must define, nothing is missing.
    assert_eq!(missing(&archives[0], &entries[..2]), None);
    // Cut short or with bytes overwritten anywhere: read without a panic
    // (the build script is compiled with overflow checks).
    for bytes in &archives {
        for cut in (0..bytes.len()).step_by(7) {
            missing(&bytes[..cut], &entries);
            let mut damaged = bytes.clone();
            damaged[cut] = 0xff;
            missing(&damaged, &entries);
        }
    }
    assert!(wrong.is_empty(), "{}", wrong.join("\n"));
}
