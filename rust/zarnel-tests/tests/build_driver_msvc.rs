//! Finding MSVC outside a developer prompt (`build/cxx/msvc.rs`), over fake
//! Visual Studio and Windows SDK trees and fake `vswhere` and `reg` output:
//! which `cl.exe` and `lib.exe` the build script would run, with which
//! `INCLUDE`, `LIB` and `PATH`, or the message it would stop with. The
//! discovery runs only on Windows; here its parts are called one by one.
//! `tests/platforms/msvc_wine.sh` runs the whole driver under wine.

#[allow(dead_code)]
#[path = "../../zarnel-derive/build/cxx/mod.rs"]
mod cxx;

use cxx::discovery::Toolchain;
use cxx::msvc;
use cxx::Side;
use std::cell::RefCell;
use std::ffi::OsString;
use std::fs;
use std::path::{Path, PathBuf};

const MSVC: &str = "x86_64-pc-windows-msvc";

/// Creates `entries` under `root`: `a/b/` a folder, `a/b` an empty file,
/// `a/b=text` a file holding `text`.
fn make(root: &Path, entries: &[&str]) {
    for entry in entries {
        let (path, text) = match entry.split_once('=') {
            Some((path, text)) => (path, text),
            None => (*entry, ""),
        };
        if let Some(dir) = path.strip_suffix('/') {
            fs::create_dir_all(root.join(dir)).unwrap();
        } else {
            let file = root.join(path);
            fs::create_dir_all(file.parent().unwrap()).unwrap();
            fs::write(file, text).unwrap();
        }
    }
}

/// MSVC tools `version` under `installation` with `bin\Host<h>\<t>` for
/// each `h/t` in `bins`, and the libraries of every target named there.
fn msvc_tools(root: &Path, installation: &str, version: &str, bins: &[&str]) {
    let base = format!("{installation}/VC/Tools/MSVC/{version}");
    make(root, &[&format!("{base}/include/vcruntime.h")]);
    for bin in bins {
        let (host, target) = bin.split_once('/').unwrap();
        make(
            root,
            &[
                &format!("{base}/bin/Host{host}/{target}/cl.exe"),
                &format!("{base}/bin/Host{host}/{target}/lib.exe"),
                &format!("{base}/lib/{target}/"),
            ],
        );
    }
}

/// A Windows SDK `version` in `kits` with the libraries for `archs`.
fn windows_sdk(root: &Path, kits: &str, version: &str, archs: &[&str]) {
    for part in ["ucrt", "um", "shared"] {
        make(root, &[&format!("{kits}/Include/{version}/{part}/")]);
    }
    for arch in archs {
        make(root, &[&format!("{kits}/Lib/{version}/ucrt/{arch}/"), &format!("{kits}/Lib/{version}/um/{arch}/")]);
    }
}

/// The machine the cases look at, under `root`:
/// - `pf86` (Program Files (x86)) with vswhere.exe, Visual Studio 2019
///   Build Tools (14.29, x64 and x86 targets), and the Windows SDKs
///   10.0.19041.0 (x64, x86, arm64), 10.0.22621.0 (x64, x86) and the
///   headers alone of 10.0.26100.0, as an uninstall leaves them;
/// - `plain86`: the same Build Tools without vswhere or an SDK;
/// - `pf` (Program Files): Visual Studio 2022 with 14.38.33130, its
///   default, for every target from x64, x86 too from x86, and a newer
///   14.40.33807 for x64 alone; and a `Shared` folder that is no
///   installation;
/// - `custom/VS`: an installation where only vswhere knows it, 14.36;
/// - `kits-elsewhere`: a Windows SDK where only the registry knows it.
fn machine(root: &Path) {
    let _ = fs::remove_dir_all(root);
    let vs2019 = "Microsoft Visual Studio/2019/BuildTools";
    for pf86 in ["pf86", "plain86"] {
        let installation = format!("{pf86}/{vs2019}");
        make(
            root,
            &[&format!("{installation}/VC/Auxiliary/Build/Microsoft.VCToolsVersion.default.txt=14.29.30133\r\n")],
        );
        msvc_tools(root, &installation, "14.29.30133", &["x64/x64", "x64/x86", "x86/x86", "x86/x64"]);
    }
    make(root, &["pf86/Microsoft Visual Studio/Installer/vswhere.exe"]);
    windows_sdk(root, "pf86/Windows Kits/10", "10.0.19041.0", &["x64", "x86", "arm64"]);
    windows_sdk(root, "pf86/Windows Kits/10", "10.0.22621.0", &["x64", "x86"]);
    make(
        root,
        &[
            "pf86/Windows Kits/10/Include/10.0.26100.0/ucrt/",
            "pf86/Windows Kits/10/Include/10.0.26100.0/um/",
            "pf86/Windows Kits/10/Include/10.0.26100.0/shared/",
        ],
    );

    let vs2022 = "pf/Microsoft Visual Studio/2022/Community";
    make(
        root,
        &[
            &format!("{vs2022}/VC/Auxiliary/Build/Microsoft.VCToolsVersion.default.txt=14.38.33130\n"),
            "pf/Microsoft Visual Studio/Shared/Packages/",
        ],
    );
    msvc_tools(root, vs2022, "14.38.33130", &["x64/x64", "x64/x86", "x64/arm64", "x86/x86", "x86/x64"]);
    msvc_tools(root, vs2022, "14.40.33807", &["x64/x64"]);

    make(root, &["custom/VS/VC/Auxiliary/Build/Microsoft.VCToolsVersion.default.txt=14.36.32532"]);
    msvc_tools(root, "custom/VS", "14.36.32532", &["x64/x64"]);
    windows_sdk(root, "kits-elsewhere", "10.0.20348.0", &["x64"]);
}

struct Case {
    what: &'static str,
    triple: &'static str,
    /// The environment; `@` stands for the machine's root.
    env: &'static [(&'static str, &'static str)],
    /// What `vswhere.exe` prints (`None`: it fails).
    vswhere: Option<&'static str>,
    /// What `reg.exe` prints (`None`: it fails).
    reg: Option<&'static str>,
    /// The `cl.exe`, and INCLUDE, LIB and PATH, `;`-separated; or the
    /// texts the message holds.
    want: Result<[&'static str; 4], &'static [&'static str]>,
    /// The programs asked, with their arguments.
    asked: &'static [&'static str],
}

const VSWHERE_X64: &str = "@/pf86/Microsoft Visual Studio/Installer/vswhere.exe -latest -products * -requires Microsoft.VisualStudio.Component.VC.Tools.x86.x64 -property installationPath -nologo";
const REG: &str =
    r"@/Windows/System32/reg.exe query HKLM\SOFTWARE\Microsoft\Windows Kits\Installed Roots /v KitsRoot10 /reg:32";
const VS2022: &str = "@/pf/Microsoft Visual Studio/2022/Community/VC/Tools/MSVC/14.38.33130";
const SDK22621: &str = "@/pf86/Windows Kits/10/Include/10.0.22621.0";
const LIB22621: &str = "@/pf86/Windows Kits/10/Lib/10.0.22621.0";

fn cases() -> Vec<Case> {
    let x64 = &[
        ("ProgramFiles(x86)", "@/pf86"),
        ("ProgramFiles", "@/pf"),
        ("PROCESSOR_ARCHITECTURE", "AMD64"),
        ("SystemRoot", "@/Windows"),
    ];
    // Strings built once and kept for the run: the cases are data.
    let s = |text: String| -> &'static str { Box::leak(text.into_boxed_str()) };
    let vs2022_x64 = [
        s(format!("{VS2022}/bin/Hostx64/x64/cl.exe")),
        s(format!("{VS2022}/include;{SDK22621}/ucrt;{SDK22621}/um;{SDK22621}/shared")),
        s(format!("{VS2022}/lib/x64;{LIB22621}/ucrt/x64;{LIB22621}/um/x64")),
        s(format!("{VS2022}/bin/Hostx64/x64")),
    ];
    vec![
        Case {
            what: "vswhere's installation, whatever it prints around it, though others have newer tools",
            triple: MSVC,
            env: x64,
            vswhere: Some("\u{feff}Visual Studio Locator version 3.1.7+f39851e70f [query version 3.8.2112.61926]\r\nCopyright (C) Microsoft Corporation. All rights reserved.\r\n\r\n@/custom/VS\r\n"),
            reg: None,
            want: Ok([
                "@/custom/VS/VC/Tools/MSVC/14.36.32532/bin/Hostx64/x64/cl.exe",
                s(format!("@/custom/VS/VC/Tools/MSVC/14.36.32532/include;{SDK22621}/ucrt;{SDK22621}/um;{SDK22621}/shared")),
                s(format!("@/custom/VS/VC/Tools/MSVC/14.36.32532/lib/x64;{LIB22621}/ucrt/x64;{LIB22621}/um/x64")),
                "@/custom/VS/VC/Tools/MSVC/14.36.32532/bin/Hostx64/x64",
            ]),
            asked: &[VSWHERE_X64],
        },
        Case {
            what: "vswhere names a folder without the tools: the standard folders, the newest default tools of them (not 14.40, which is not the default)",
            triple: MSVC,
            env: x64,
            vswhere: Some("@/pf/Microsoft Visual Studio/Shared\n"),
            reg: None,
            want: Ok(vs2022_x64),
            asked: &[VSWHERE_X64],
        },
        Case { what: "vswhere fails: the standard folders", triple: MSVC, env: x64, vswhere: None, reg: None, want: Ok(vs2022_x64), asked: &[VSWHERE_X64] },
        Case {
            what: "no vswhere: the standard folders, without asking anything; the user's INCLUDE, LIB and PATH after the folders found",
            triple: MSVC,
            env: &[("ProgramFiles(x86)", "@/plain86"), ("ProgramFiles", "@/pf"), ("PROCESSOR_ARCHITECTURE", "AMD64"), ("INCLUDE", r"C:\mine\include"), ("LIB", r"C:\mine\lib"), ("PATH", r"C:\Windows\system32;C:\Windows"), ("SystemRoot", "@/Windows")],
            vswhere: None,
            reg: Some("\r\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows Kits\\Installed Roots\r\n    KitsRoot10    REG_SZ    @/kits-elsewhere\r\n"),
            want: Ok([
                vs2022_x64[0],
                s(format!("{VS2022}/include;@/kits-elsewhere/Include/10.0.20348.0/ucrt;@/kits-elsewhere/Include/10.0.20348.0/um;@/kits-elsewhere/Include/10.0.20348.0/shared;C:\\mine\\include")),
                s(format!("{VS2022}/lib/x64;@/kits-elsewhere/Lib/10.0.20348.0/ucrt/x64;@/kits-elsewhere/Lib/10.0.20348.0/um/x64;C:\\mine\\lib")),
                s(format!("{VS2022}/bin/Hostx64/x64;C:\\Windows\\system32;C:\\Windows")),
            ]),
            // No SDK under plain86: the registry's.
            asked: &[REG],
        },
        Case {
            what: "i686 from an x64 machine: the cross compiler, with the host's own folder on PATH for its DLLs",
            triple: "i686-pc-windows-msvc",
            env: x64,
            vswhere: Some(""),
            reg: None,
            want: Ok([
                s(format!("{VS2022}/bin/Hostx64/x86/cl.exe")),
                s(format!("{VS2022}/include;{SDK22621}/ucrt;{SDK22621}/um;{SDK22621}/shared")),
                s(format!("{VS2022}/lib/x86;{LIB22621}/ucrt/x86;{LIB22621}/um/x86")),
                s(format!("{VS2022}/bin/Hostx64/x86;{VS2022}/bin/Hostx64/x64")),
            ]),
            asked: &[VSWHERE_X64],
        },
        Case {
            what: "aarch64 on an ARM64 machine with x64-hosted tools alone: those, emulated; the ARM64 component asked for; the newest SDK with ARM64 libraries",
            triple: "aarch64-pc-windows-msvc",
            env: &[("ProgramFiles(x86)", "@/pf86"), ("ProgramFiles", "@/pf"), ("PROCESSOR_ARCHITECTURE", "ARM64")],
            vswhere: Some(""),
            reg: None,
            want: Ok([
                s(format!("{VS2022}/bin/Hostx64/arm64/cl.exe")),
                s(format!("{VS2022}/include;@/pf86/Windows Kits/10/Include/10.0.19041.0/ucrt;@/pf86/Windows Kits/10/Include/10.0.19041.0/um;@/pf86/Windows Kits/10/Include/10.0.19041.0/shared")),
                s(format!("{VS2022}/lib/arm64;@/pf86/Windows Kits/10/Lib/10.0.19041.0/ucrt/arm64;@/pf86/Windows Kits/10/Lib/10.0.19041.0/um/arm64")),
                s(format!("{VS2022}/bin/Hostx64/arm64;{VS2022}/bin/Hostx64/x64")),
            ]),
            asked: &["@/pf86/Microsoft Visual Studio/Installer/vswhere.exe -latest -products * -requires Microsoft.VisualStudio.Component.VC.Tools.ARM64 -property installationPath -nologo"],
        },
        Case {
            what: "a 32-bit build script on 64-bit Windows: the machine's x64 tools, by PROCESSOR_ARCHITEW6432",
            triple: MSVC,
            env: &[("ProgramFiles(x86)", "@/pf86"), ("ProgramFiles", "@/pf86"), ("ProgramW6432", "@/pf"), ("PROCESSOR_ARCHITECTURE", "x86"), ("PROCESSOR_ARCHITEW6432", "AMD64")],
            vswhere: Some(""),
            reg: None,
            want: Ok(vs2022_x64),
            asked: &[VSWHERE_X64],
        },
        Case {
            what: "32-bit Windows: the x86-hosted tools",
            triple: MSVC,
            env: &[("ProgramFiles(x86)", "@/pf86"), ("ProgramFiles", "@/pf"), ("PROCESSOR_ARCHITECTURE", "x86")],
            vswhere: Some(""),
            reg: None,
            want: Ok([
                s(format!("{VS2022}/bin/Hostx86/x64/cl.exe")),
                vs2022_x64[1],
                vs2022_x64[2],
                s(format!("{VS2022}/bin/Hostx86/x64;{VS2022}/bin/Hostx86/x86")),
            ]),
            asked: &[VSWHERE_X64],
        },
        Case {
            what: "Visual Studio without a Windows SDK",
            triple: MSVC,
            env: &[("ProgramFiles", "@/pf"), ("PROCESSOR_ARCHITECTURE", "AMD64")],
            vswhere: None,
            reg: Some("ERROR: The system was unable to find the specified registry key or value.\r\n"),
            want: Err(&[
                "zarnel-tests found MSVC 14.38.33130 in @/pf/Microsoft Visual Studio/2022/Community, but no Windows 10 or 11 SDK with the x64 libraries",
                "(looked in @/pf/Windows Kits/10, and the registry's KitsRoot10 names no folder)",
                "install the Windows SDK (part of the \"Desktop development with C++\" workload), or set CXX",
            ]),
            // Without SystemRoot, reg.exe by its bare name.
            asked: &[r"reg.exe query HKLM\SOFTWARE\Microsoft\Windows Kits\Installed Roots /v KitsRoot10 /reg:32"],
        },
        Case {
            what: "the registry names a folder without the SDK",
            triple: MSVC,
            env: &[("ProgramFiles(x86)", "@/plain86"), ("PROCESSOR_ARCHITECTURE", "AMD64")],
            vswhere: None,
            reg: Some("    KitsRoot10    REG_SZ    @/none\r\n"),
            want: Err(&["(looked in @/plain86/Windows Kits/10, and in @/none, which the registry's KitsRoot10 names)"]),
            asked: &[r"reg.exe query HKLM\SOFTWARE\Microsoft\Windows Kits\Installed Roots /v KitsRoot10 /reg:32"],
        },
        Case {
            what: "nothing installed",
            triple: MSVC,
            env: &[("ProgramFiles(x86)", "@/none86"), ("ProgramFiles", "@/none"), ("PROCESSOR_ARCHITECTURE", "AMD64")],
            vswhere: None,
            reg: None,
            want: Err(&[
                "zarnel-tests needs MSVC's C++ compiler for x86_64-pc-windows-msvc, and there is no developer prompt (VCINSTALLDIR is not set, cl.exe is not on PATH) nor a Visual Studio 2017 or later with the x64 C++ tools",
                "found no @/none86/Microsoft Visual Studio/Installer/vswhere.exe, and searched @/none/Microsoft Visual Studio, @/none86/Microsoft Visual Studio",
                "install Visual Studio 2019 16.11 or later, or its Build Tools, with the \"Desktop development with C++\" workload, or set CXX to a C++20 compiler",
            ]),
            asked: &[],
        },
        Case {
            what: "Build Tools without the target's tools",
            triple: "aarch64-pc-windows-msvc",
            env: &[("ProgramFiles(x86)", "@/pf86"), ("PROCESSOR_ARCHITECTURE", "AMD64"), ("SystemRoot", "@/Windows")],
            vswhere: Some(""),
            reg: None,
            want: Err(&["nor a Visual Studio 2017 or later with the arm64 C++ tools (asked @/pf86/Microsoft Visual Studio/Installer/vswhere.exe for one with Microsoft.VisualStudio.Component.VC.Tools.ARM64, and searched @/pf86/Microsoft Visual Studio)"]),
            asked: &["@/pf86/Microsoft Visual Studio/Installer/vswhere.exe -latest -products * -requires Microsoft.VisualStudio.Component.VC.Tools.ARM64 -property installationPath -nologo"],
        },
        Case {
            what: "an architecture without folders of its own",
            triple: "arm64ec-pc-windows-msvc",
            env: x64,
            vswhere: None,
            reg: None,
            want: Err(&["cannot find MSVC for arm64ec-pc-windows-msvc outside a developer prompt", "set CXX"]),
            asked: &[],
        },
    ]
}

#[test]
fn msvc_found_outside_a_developer_prompt() {
    let root = PathBuf::from(env!("CARGO_TARGET_TMPDIR")).join("msvc-machine");
    machine(&root);
    let at = root.display().to_string();
    let here = |text: &str| text.replace('@', &at);
    // Messages name the package from cargo's CARGO_PKG_NAME: this one, here.
    let mut wrong = Vec::new();
    for case in cases() {
        let var = |name: &str| case.env.iter().find(|(k, _)| *k == name).map(|(_, v)| OsString::from(here(v)));
        let asked = RefCell::new(Vec::new());
        let run = |program: &Path, args: &[&str]| {
            let mut line = program.display().to_string();
            for arg in args {
                line.push(' ');
                line.push_str(arg);
            }
            asked.borrow_mut().push(line);
            let answer = if program.ends_with("vswhere.exe") { case.vswhere } else { case.reg };
            answer.map(|text| here(text).into_bytes())
        };
        let got = msvc::find(case.triple, &var, &run);
        let mut problems = Vec::new();
        match (&got, &case.want) {
            (Ok(found), Ok(want)) => {
                let value = |name: &str| {
                    found
                        .env
                        .iter()
                        .find(|(k, _)| k == name)
                        .map(|(_, v)| v.to_string_lossy().into_owned())
                        .unwrap_or_default()
                };
                let got = [found.cl.display().to_string(), value("INCLUDE"), value("LIB"), value("PATH")];
                for (i, label) in ["cl.exe", "INCLUDE", "LIB", "PATH"].iter().enumerate() {
                    if got[i] != here(want[i]) {
                        problems.push(format!("{label}\n    got  {}\n    want {}", got[i], here(want[i])));
                    }
                }
                if found.lib != found.cl.with_file_name("lib.exe") {
                    problems.push(format!("lib.exe is {}", found.lib.display()));
                }
                if found.env.len() != 3 {
                    problems.push(format!("{} variables set", found.env.len()));
                }
            }
            (Err(message), Err(parts)) => {
                for part in *parts {
                    if !message.contains(&here(part)) {
                        problems.push(format!("the message lacks {:?}:\n    {message}", here(part)));
                    }
                }
            }
            (Ok(found), Err(_)) => problems.push(format!("found {}", found.cl.display())),
            (Err(message), Ok(_)) => problems.push(format!("failed: {message}")),
        }
        let mut want_asked = Vec::new();
        for line in case.asked {
            want_asked.push(here(line));
        }
        if *asked.borrow() != want_asked {
            problems.push(format!("asked {:?}, wanted {want_asked:?}", asked.borrow()));
        }
        if !problems.is_empty() {
            wrong.push(format!("{}:\n  {}", case.what, problems.join("\n  ")));
        }
    }
    assert!(wrong.is_empty(), "{}", wrong.join("\n"));
}

/// Only a `cl` by its bare name, for an MSVC target, outside a developer
/// prompt and with no `cl.exe` on PATH, is looked for; the archiver is
/// replaced only where it is `lib.exe` by its bare name.
#[test]
fn msvc_looked_for_only_outside_a_developer_prompt() {
    let root = PathBuf::from(env!("CARGO_TARGET_TMPDIR")).join("msvc-prompt");
    let _ = fs::remove_dir_all(&root);
    make(&root, &["on-path/cl.exe", "elsewhere/link.exe"]);
    let path_with_cl = std::env::join_paths([root.join("elsewhere"), root.join("on-path")]).unwrap();
    let path_without = std::env::join_paths([root.join("elsewhere")]).unwrap();
    // (what, environment, PATH has cl.exe, where the compiler to replace stands, the archive command after)
    type Case = (&'static str, &'static [(&'static str, &'static str)], bool, Option<usize>, &'static str);
    let cases: &[Case] = &[
        ("a plain terminal", &[], false, Some(0), "/vs/lib.exe /nologo /OUT:e.lib u.obj"),
        (
            "a plain terminal, cl by another spelling, behind a cache",
            &[("CXX", "sccache CL"), ("AR", "LIB")],
            false,
            Some(1),
            "/vs/lib.exe /nologo /OUT:e.lib u.obj",
        ),
        ("a developer prompt", &[("VCINSTALLDIR", r"C:\VS\VC\")], false, None, ""),
        ("cl.exe on PATH", &[], true, None, ""),
        ("cl.exe by its path", &[("CXX", r"C:\VS\bin\cl.exe")], false, None, ""),
        ("clang-cl, which finds MSVC itself", &[("CXX", "clang-cl")], false, None, ""),
        ("another archiver is kept", &[("AR", "llvm-lib")], false, Some(0), "llvm-lib /nologo /OUT:e.lib u.obj"),
    ];
    let mut wrong = Vec::new();
    for &(what, env, on_path, want, archive) in cases {
        for triple in [MSVC, "x86_64-pc-windows-gnu"] {
            let vars = |name: &str| match name {
                "HOST" | "TARGET" => Some(triple.to_string()),
                _ => env.iter().find(|(k, _)| *k == name).map(|(_, v)| v.to_string()),
            };
            let mut toolchain = Toolchain::discover(&vars, Side::Host, &|_, _| String::new());
            let var = |name: &str| match name {
                "PATH" => Some(if on_path { path_with_cl.clone() } else { path_without.clone() }),
                _ => vars(name).map(OsString::from),
            };
            let got = msvc::applies(&toolchain, &var);
            let want = if triple == MSVC { want } else { None };
            if got != want {
                wrong.push(format!("{what} for {triple}: {got:?}, wanted {want:?}"));
            }
            if let Some(at) = got {
                let env = vec![(OsString::from("INCLUDE"), OsString::from("/vs/include"))];
                msvc::apply(
                    &mut toolchain,
                    at,
                    msvc::Found {
                        cl: "/vs/cl.exe".into(),
                        lib: "/vs/lib.exe".into(),
                        env: env.clone(),
                        summary: String::new(),
                    },
                );
                let compile = toolchain.compile(Path::new("/r"), Path::new("u.cpp"), Path::new("u.obj"));
                if compile[at] != "/vs/cl.exe" || toolchain.cxx.len() != at + 1 || toolchain.env != env {
                    wrong.push(format!("{what}: compiles with {compile:?}"));
                }
                let words: Vec<String> = toolchain
                    .archive(Path::new("e.lib"), &[Path::new("u.obj")])
                    .iter()
                    .map(|w| w.to_string_lossy().into_owned())
                    .collect();
                if words.join(" ") != archive {
                    wrong.push(format!("{what}: archives with {}", words.join(" ")));
                }
            }
        }
    }
    assert!(wrong.is_empty(), "{}", wrong.join("\n"));
}

#[test]
fn msvc_output_of_vswhere_and_reg() {
    let vswhere: &[(&str, &[&str])] = &[
        ("C:\\Program Files\\Microsoft Visual Studio\\2022\\Community\r\n", &["C:\\Program Files\\Microsoft Visual Studio\\2022\\Community"]),
        // Several, with blank lines, a logo and an error line around them.
        ("Visual Studio Locator version 3.1.7\n\nD:\\VS\\2019\\BuildTools\n  E:/VS 2022/Enterprise  \nError 0x87: unknown switch\n", &["D:\\VS\\2019\\BuildTools", "E:/VS 2022/Enterprise"]),
        ("\u{feff}\\\\build-server\\share\\VS\r\n", &["\\\\build-server\\share\\VS"]),
        ("", &[]),
        ("\r\n\r\n", &[]),
    ];
    for (output, want) in vswhere {
        let got = msvc::vswhere_paths(output.as_bytes());
        let want: Vec<PathBuf> = want.iter().map(PathBuf::from).collect();
        assert_eq!(got, want, "{output:?}");
    }
    let reg: &[(&str, Option<&str>)] = &[
        (
            "\r\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows Kits\\Installed Roots\r\n    KitsRoot10    REG_SZ    C:\\Program Files (x86)\\Windows Kits\\10\\\r\n\r\n",
            Some("C:\\Program Files (x86)\\Windows Kits\\10\\"),
        ),
        ("    KitsRoot10\tREG_EXPAND_SZ\tD:\\Kits\\10\\\n", Some("D:\\Kits\\10\\")),
        // Another value's line, a name that only begins alike, no value.
        ("    KitsRoot81    REG_SZ    C:\\Kits\\8.1\\\n    KitsRoot10x    REG_SZ    C:\\x\n    KitsRoot10    REG_SZ\n", None),
        ("ERROR: The system was unable to find the specified registry key or value.\r\n", None),
    ];
    for (output, want) in reg {
        assert_eq!(msvc::kits_root(output.as_bytes()), want.map(PathBuf::from), "{output:?}");
    }
    // Versions part by part as numbers.
    let newer =
        [("14.40.33807", "14.38.33130"), ("10.0.22621.0", "10.0.9200.0"), ("14.29.30133", "14.29"), ("2", "10")];
    for (a, b) in newer {
        let a_newer = a != "2";
        assert_eq!(msvc::newer(a, b), a_newer, "{a} newer than {b}");
        assert_eq!(msvc::newer(b, a), !a_newer, "{b} newer than {a}");
    }
    assert!(!msvc::newer("14.38.33130", "14.38.33130"));
}
