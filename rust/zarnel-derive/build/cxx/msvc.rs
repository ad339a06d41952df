//! Finding MSVC from a plain terminal, where no developer prompt has put
//! `cl.exe` on PATH: as Visual Studio 2017 and later install it, the way
//! other crates' build scripts and rustc's own search for `link.exe` find
//! it.
//!
//! A developer prompt (`VCINSTALLDIR` set) or a `cl.exe` on PATH is used as
//! it is, with the user's environment, and so is a compiler named by path or
//! another than `cl` (clang-cl finds MSVC by itself). Otherwise:
//!
//! - the installation: the Visual Studio Installer's `vswhere.exe` (in
//!   `%ProgramFiles(x86)%\Microsoft Visual Studio\Installer`) is asked for
//!   the newest one with the C++ tools for the target; where it is missing
//!   or names none that has them, the standard folders
//!   `Microsoft Visual Studio\<version>\<edition>` under `%ProgramFiles%`
//!   and `%ProgramFiles(x86)%` (and `%ProgramW6432%`, the 64-bit one, for
//!   a 32-bit build script) are searched, and the newest tools of them all
//!   win;
//! - in it, the tools version that
//!   `VC\Auxiliary\Build\Microsoft.VCToolsVersion.default.txt` names (else
//!   the newest in `VC\Tools\MSVC` that has the target's tools), with
//!   `bin\Host<host>\<target>\cl.exe` and `lib.exe`, `include` and
//!   `lib\<target>`; the host is the machine's (`PROCESSOR_ARCHITECTURE`),
//!   and tools for an emulated host stand in where the native ones are not
//!   installed;
//! - the Windows 10 or 11 SDK: the newest version in
//!   `%ProgramFiles(x86)%\Windows Kits\10` with the target's `ucrt` and `um`
//!   libraries; only where that folder has none, the one the registry names
//!   (`KitsRoot10`), asked of `reg.exe` with fixed arguments and no shell:
//!   Rust's standard library has no registry calls, and the usual install
//!   then costs no process.
//!
//! `cl.exe` and `lib.exe` then run by their full paths with `INCLUDE`,
//! `LIB` and `PATH` set on their commands alone: the folders found, then
//! the values the build already had. The build script's own environment is
//! left as it is.
//!
//! Compiled only where the build script runs on Windows, and for the tests:
//! elsewhere the driver carries none of it.

use super::discovery::{Family, Toolchain};
use super::failure::{join, package, Failure};
use super::units::sort_by;
use std::env;
use std::ffi::OsString;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::{Command, Stdio};

/// What a build needs from an installation.
pub struct Found {
    pub cl: PathBuf,
    pub lib: PathBuf,
    /// `INCLUDE`, `LIB` and `PATH` for the two.
    pub env: Vec<(OsString, OsString)>,
    /// Where it all came from, for `cargo build -vv`.
    pub summary: String,
}

/// One MSVC tools version of an installation, for one target.
pub struct Tools {
    pub version: String,
    /// `bin\Host<host>\<target>`, which holds `cl.exe` and `lib.exe`.
    pub bin: PathBuf,
    /// `bin\Host<host>\<host>` for a cross compiler, whose DLLs are there.
    pub host_bin: Option<PathBuf>,
    pub include: PathBuf,
    pub lib: PathBuf,
}

/// One Windows SDK version, for one target.
pub struct Sdk {
    pub version: String,
    /// `Include\<version>\{ucrt,um,shared}`.
    pub include: Vec<PathBuf>,
    /// `Lib\<version>\{ucrt,um}\<target>`.
    pub lib: Vec<PathBuf>,
}

/// Runs a program with arguments and returns what it printed, if it ran
/// and succeeded.
pub type Run<'a> = &'a dyn Fn(&Path, &[&str]) -> Option<Vec<u8>>;
/// Reads a variable of the environment.
pub type Var<'a> = &'a dyn Fn(&str) -> Option<OsString>;

/// The driver's hook: the toolchain as it was where MSVC needs no finding,
/// else with the installation's `cl.exe`, `lib.exe` and their environment,
/// or the one message that says what was looked for and what to install.
pub fn outside_prompt(mut toolchain: Toolchain) -> Result<Toolchain, Failure> {
    let var = |name: &str| env::var_os(name);
    let at = match applies(&toolchain, &var) {
        Some(at) => at,
        None => return Ok(toolchain),
    };
    match find(&toolchain.triple, &var, &run) {
        Ok(found) => {
            println!("{}", found.summary);
            apply(&mut toolchain, at, found);
            Ok(toolchain)
        }
        Err(why) => Err(Failure::new(why)),
    }
}

/// Where in the compiler command the `cl.exe` to find stands, when it needs
/// finding: an MSVC target, `cl` by its bare name (after any wrapper), no
/// developer prompt and no `cl.exe` on PATH.
pub fn applies(toolchain: &Toolchain, var: Var) -> Option<usize> {
    if toolchain.family != Family::Msvc || !toolchain.triple.ends_with("-msvc") {
        return None;
    }
    let at = toolchain.cxx.len() - toolchain.compiler().len();
    if !bare(&toolchain.cxx[at], "cl") || var("VCINSTALLDIR").is_some() {
        return None;
    }
    if let Some(path) = var("PATH") {
        for dir in env::split_paths(&path) {
            if dir.join("cl.exe").is_file() {
                return None;
            }
        }
    }
    Some(at)
}

/// Puts what was found into the toolchain: `cl.exe` at `at`, `lib.exe` as
/// the archiver unless `AR` named another, and the environment for both.
pub fn apply(toolchain: &mut Toolchain, at: usize, found: Found) {
    toolchain.cxx[at] = found.cl.to_string_lossy().into_owned();
    if toolchain.ar.len() == 1 && bare(&toolchain.ar[0], "lib") {
        toolchain.ar[0] = found.lib.to_string_lossy().into_owned();
    }
    toolchain.env = found.env;
}

/// Whether `word` is the program `name` by its bare name, `.exe` or not.
fn bare(word: &str, name: &str) -> bool {
    let word = word.to_ascii_lowercase();
    word == name || (word.len() == name.len() + 4 && word.starts_with(name) && word.ends_with(".exe"))
}

/// Finds the tools and the SDK for `triple`: `var` reads the environment,
/// `run` runs `vswhere.exe` and `reg.exe`. The error is the whole message.
pub fn find(triple: &str, var: Var, run: Run) -> Result<Found, String> {
    let target = match msvc_arch(triple) {
        Some(arch) => arch,
        None => {
            return Err(format!(
                "{}: cannot find MSVC for {triple} outside a developer prompt (its architecture has no folder of its own in Visual Studio's layout): \
                 run cargo from a developer prompt for it, or set CXX to a C++20 compiler",
                package()
            ))
        }
    };
    let (installation, tools) = match installation(target, var, run) {
        Ok(found) => found,
        Err(looked) => {
            return Err(format!(
                "{} needs MSVC's C++ compiler for {triple}, and there is no developer prompt (VCINSTALLDIR is not set, cl.exe is not on PATH) \
                 nor a Visual Studio 2017 or later with the {target} C++ tools ({looked}): install Visual Studio 2019 16.11 or later, \
                 or its Build Tools, with the \"Desktop development with C++\" workload, or set CXX to a C++20 compiler",
                package()
            ))
        }
    };
    let sdk = match windows_sdk(target, var, run) {
        Ok(sdk) => sdk,
        Err(looked) => {
            return Err(format!(
                "{} found MSVC {} in {}, but no Windows 10 or 11 SDK with the {target} libraries ({looked}): \
                 install the Windows SDK (part of the \"Desktop development with C++\" workload), or set CXX to a C++20 compiler that has its own",
                package(),
                tools.version,
                installation.display()
            ))
        }
    };

    let mut include = vec![tools.include.clone()];
    for dir in &sdk.include {
        include.push(dir.clone());
    }
    let mut lib = vec![tools.lib.clone()];
    for dir in &sdk.lib {
        lib.push(dir.clone());
    }
    let mut path = vec![tools.bin.clone()];
    if let Some(host_bin) = &tools.host_bin {
        path.push(host_bin.clone());
    }
    let env = vec![before("INCLUDE", &include, var), before("LIB", &lib, var), before("PATH", &path, var)];
    let summary = format!(
        "msvc: no developer prompt; using {} (MSVC {} in {}) and the Windows SDK {}, with INCLUDE, LIB and PATH set for cl.exe and lib.exe",
        tools.bin.join("cl.exe").display(),
        tools.version,
        installation.display(),
        sdk.version
    );
    Ok(Found { cl: tools.bin.join("cl.exe"), lib: tools.bin.join("lib.exe"), env, summary })
}

/// The installation and its tools for `target`: vswhere's, else the
/// newest in the standard folders. The error says where it looked.
fn installation(target: &str, var: Var, run: Run) -> Result<(PathBuf, Tools), String> {
    let hosts = host_order(host_arch(var));
    let mut roots: Vec<PathBuf> = Vec::new();
    for name in &["ProgramFiles", "ProgramFiles(x86)", "ProgramW6432"] {
        if let Some(dir) = var(name) {
            let dir = PathBuf::from(dir);
            if !listed(&roots, &dir) {
                roots.push(dir);
            }
        }
    }
    let mut looked = String::new();
    // The Installer is a 32-bit program: in Program Files (x86), or in
    // Program Files on 32-bit Windows.
    let installer = match var("ProgramFiles(x86)") {
        Some(dir) => Some(PathBuf::from(dir)),
        None => roots.first().cloned(),
    };
    if let Some(dir) = installer {
        let vswhere = dir.join("Microsoft Visual Studio").join("Installer").join("vswhere.exe");
        if vswhere.is_file() {
            let args = [
                "-latest",
                "-products",
                "*",
                "-requires",
                component(target),
                "-property",
                "installationPath",
                "-nologo",
            ];
            if let Some(output) = run(&vswhere, &args) {
                for installation in vswhere_paths(&output) {
                    if let Some(tools) = tools(&installation, hosts, target) {
                        return Ok((installation, tools));
                    }
                }
            }
            looked = format!("asked {} for one with {}, and ", vswhere.display(), component(target));
        } else {
            looked = format!("found no {}, and ", vswhere.display());
        }
    }
    let mut chosen: Option<(PathBuf, Tools)> = None;
    let mut searched = Vec::new();
    for root in &roots {
        let base = root.join("Microsoft Visual Studio");
        searched.push(base.display().to_string());
        for version in subdirs(&base) {
            for installation in subdirs(&version) {
                if let Some(tools) = tools(&installation, hosts, target) {
                    let better = match &chosen {
                        Some((_, best)) => newer(&tools.version, &best.version),
                        None => true,
                    };
                    if better {
                        chosen = Some((installation, tools));
                    }
                }
            }
        }
    }
    match chosen {
        Some(found) => Ok(found),
        None => {
            looked.push_str("searched ");
            looked.push_str(&join(&searched, ", "));
            Err(looked)
        }
    }
}

/// The Windows SDK for `target`: in its standard folder, else where the
/// registry says. The error says where it looked.
fn windows_sdk(target: &str, var: Var, run: Run) -> Result<Sdk, String> {
    let mut looked = String::new();
    let parent = match var("ProgramFiles(x86)") {
        Some(dir) => Some(dir),
        None => var("ProgramFiles"),
    };
    if let Some(dir) = parent {
        let standard = PathBuf::from(dir).join("Windows Kits").join("10");
        if let Some(sdk) = sdk(&standard, target) {
            return Ok(sdk);
        }
        looked = format!("looked in {}, and ", standard.display());
    }
    let reg = match var("SystemRoot") {
        Some(root) => PathBuf::from(root).join("System32").join("reg.exe"),
        None => PathBuf::from("reg.exe"),
    };
    let args = ["query", r"HKLM\SOFTWARE\Microsoft\Windows Kits\Installed Roots", "/v", "KitsRoot10", "/reg:32"];
    let root = match run(&reg, &args) {
        Some(output) => kits_root(&output),
        None => None,
    };
    match root {
        Some(root) => match sdk(&root, target) {
            Some(sdk) => Ok(sdk),
            None => Err(format!("{looked}in {}, which the registry's KitsRoot10 names", root.display())),
        },
        None => Err(format!("{looked}the registry's KitsRoot10 names no folder")),
    }
}

/// The variable `name` with `dirs` before the value it has: `;`-separated,
/// as Windows reads it, the old value kept as it was.
fn before(name: &str, dirs: &[PathBuf], var: Var) -> (OsString, OsString) {
    let mut value = OsString::new();
    for (i, dir) in dirs.iter().enumerate() {
        if i > 0 {
            value.push(";");
        }
        value.push(dir);
    }
    if let Some(old) = var(name) {
        if !old.is_empty() {
            value.push(";");
            value.push(old);
        }
    }
    (OsString::from(name), value)
}

/// The MSVC name of a target triple's architecture.
pub fn msvc_arch(triple: &str) -> Option<&'static str> {
    let arch = match triple.split('-').next() {
        Some(arch) => arch,
        None => return None,
    };
    match arch {
        "x86_64" => Some("x64"),
        "i686" | "i586" | "i386" => Some("x86"),
        "aarch64" => Some("arm64"),
        "thumbv7a" => Some("arm"),
        _ => None,
    }
}

/// The machine's architecture by MSVC's name: `PROCESSOR_ARCHITEW6432` for
/// a 32-bit process on a 64-bit Windows, else `PROCESSOR_ARCHITECTURE`,
/// else the build's host triple.
pub fn host_arch(var: Var) -> &'static str {
    for name in &["PROCESSOR_ARCHITEW6432", "PROCESSOR_ARCHITECTURE"] {
        if let Some(value) = var(name) {
            match value.to_string_lossy().to_ascii_lowercase().as_str() {
                "amd64" | "x64" => return "x64",
                "x86" => return "x86",
                "arm64" => return "arm64",
                _ => {}
            }
        }
    }
    let host = match var("HOST") {
        Some(host) => host.to_string_lossy().into_owned(),
        None => String::new(),
    };
    match msvc_arch(&host) {
        Some(arch) if arch != "arm" => arch,
        _ => "x64",
    }
}

/// The host folders to try on a machine: its own tools first, then those
/// it runs emulated (Windows 11 on ARM runs x64 programs, every 64-bit
/// Windows x86 ones).
fn host_order(host: &'static str) -> &'static [&'static str] {
    match host {
        "arm64" => &["arm64", "x64", "x86"],
        "x86" => &["x86"],
        _ => &["x64", "x86"],
    }
}

/// The Visual Studio component with the C++ tools for a target.
fn component(target: &str) -> &'static str {
    match target {
        "arm64" => "Microsoft.VisualStudio.Component.VC.Tools.ARM64",
        "arm" => "Microsoft.VisualStudio.Component.VC.Tools.ARM",
        _ => "Microsoft.VisualStudio.Component.VC.Tools.x86.x64",
    }
}

/// The installations in what `vswhere -property installationPath` printed:
/// one absolute path a line, whatever else it may print around them (a
/// logo, blank lines, a byte-order mark, `\r\n` line ends).
/// It writes the console's code page, read here as UTF-8: a path beyond
/// ASCII may come out wrong, is then no folder, and the standard folders
/// are searched instead.
pub fn vswhere_paths(output: &[u8]) -> Vec<PathBuf> {
    let text = String::from_utf8_lossy(output);
    let mut paths = Vec::new();
    for line in text.lines() {
        let line = line.trim_start_matches('\u{feff}').trim();
        if !line.is_empty() && is_absolute(line) {
            paths.push(PathBuf::from(line));
        }
    }
    paths
}

/// `C:\...`, `\\server\...`, or `/...` (where the tests run).
fn is_absolute(line: &str) -> bool {
    let b = line.as_bytes();
    (b.len() >= 3 && b[0].is_ascii_alphabetic() && b[1] == b':' && (b[2] == b'\\' || b[2] == b'/'))
        || line.starts_with(r"\\")
        || line.starts_with('/')
}

/// The folder in what `reg query ... /v KitsRoot10` printed: the rest of
/// the line after the value's name and type.
pub fn kits_root(output: &[u8]) -> Option<PathBuf> {
    let text = String::from_utf8_lossy(output);
    for line in text.lines() {
        let mut words = line.split_whitespace();
        if words.next() != Some("KitsRoot10") {
            continue;
        }
        let kind = match words.next() {
            Some(kind) => kind,
            None => continue,
        };
        if kind != "REG_SZ" && kind != "REG_EXPAND_SZ" {
            continue;
        }
        // The value may hold spaces: all of the line after the type.
        let after = &line[line.find(kind).unwrap_or(0) + kind.len()..];
        let value = after.trim();
        if !value.is_empty() {
            return Some(PathBuf::from(value));
        }
    }
    None
}

/// The MSVC tools of `installation` for `target`, run on one of `hosts`:
/// the default version if it has them, else the newest that does.
pub fn tools(installation: &Path, hosts: &[&str], target: &str) -> Option<Tools> {
    let vc = installation.join("VC");
    let msvc = vc.join("Tools").join("MSVC");
    let default =
        match fs::read_to_string(vc.join("Auxiliary").join("Build").join("Microsoft.VCToolsVersion.default.txt")) {
            Ok(text) => text.trim().to_string(),
            Err(_) => String::new(),
        };
    if !default.is_empty() {
        if let Some(tools) = tools_of(&msvc.join(&default), &default, hosts, target) {
            return Some(tools);
        }
    }
    let mut best: Option<Tools> = None;
    for dir in subdirs(&msvc) {
        let version = name_of(&dir);
        let better = match &best {
            Some(best) => newer(version, &best.version),
            None => true,
        };
        if better {
            if let Some(tools) = tools_of(&dir, version, hosts, target) {
                best = Some(tools);
            }
        }
    }
    best
}

fn tools_of(dir: &Path, version: &str, hosts: &[&str], target: &str) -> Option<Tools> {
    let include = dir.join("include");
    let lib = dir.join("lib").join(target);
    if !include.is_dir() || !lib.is_dir() {
        return None;
    }
    for host in hosts {
        let host_dir = dir.join("bin").join(format!("Host{host}"));
        let bin = host_dir.join(target);
        if bin.join("cl.exe").is_file() && bin.join("lib.exe").is_file() {
            let native = host_dir.join(host);
            let host_bin = if *host != target && native.is_dir() { Some(native) } else { None };
            return Some(Tools { version: version.to_string(), bin, host_bin, include, lib });
        }
    }
    None
}

/// The newest SDK in `root` (`...\Windows Kits\10`) with the headers and
/// the `target` libraries the C runtime and Windows need.
pub fn sdk(root: &Path, target: &str) -> Option<Sdk> {
    let mut best: Option<Sdk> = None;
    for include_dir in subdirs(&root.join("Include")) {
        let version = name_of(&include_dir);
        if !version.starts_with("10.") {
            continue;
        }
        if let Some(best) = &best {
            if !newer(&version, &best.version) {
                continue;
            }
        }
        let lib_dir = root.join("Lib").join(version);
        let include = vec![include_dir.join("ucrt"), include_dir.join("um"), include_dir.join("shared")];
        let lib = vec![lib_dir.join("ucrt").join(target), lib_dir.join("um").join(target)];
        let mut complete = true;
        for dir in &include {
            complete &= dir.is_dir();
        }
        for dir in &lib {
            complete &= dir.is_dir();
        }
        if complete {
            best = Some(Sdk { version: version.to_string(), include, lib });
        }
    }
    best
}

/// Whether version `a` (`14.38.33130`, `10.0.22621.0`) is newer than `b`,
/// comparing the dot-separated parts as numbers.
pub fn newer(a: &str, b: &str) -> bool {
    let (a, b) = (a.as_bytes(), b.as_bytes());
    let (mut i, mut j) = (0, 0);
    while i < a.len() || j < b.len() {
        let (x, next_i) = part(a, i);
        let (y, next_j) = part(b, j);
        if x != y {
            return x > y;
        }
        i = next_i + 1;
        j = next_j + 1;
    }
    false
}

/// The number in `s` from `from` to the next dot (its digits alone), and
/// where it ends.
fn part(s: &[u8], from: usize) -> (u64, usize) {
    let mut n: u64 = 0;
    let mut i = from;
    while i < s.len() && s[i] != b'.' {
        if s[i].is_ascii_digit() {
            n = n.saturating_mul(10).saturating_add(u64::from(s[i] - b'0'));
        }
        i += 1;
    }
    (n, i)
}

/// The folders in `dir`, in name order; none where it cannot be read.
fn subdirs(dir: &Path) -> Vec<PathBuf> {
    let mut found = Vec::new();
    if let Ok(entries) = fs::read_dir(dir) {
        for entry in entries.flatten() {
            let path = entry.path();
            if path.is_dir() {
                found.push(path);
            }
        }
    }
    sort_by(&mut found, &|a, b| a < b);
    found
}

/// A folder's name, empty where it is not Unicode (no version is named so).
fn name_of(dir: &Path) -> &str {
    match dir.file_name() {
        Some(name) => name.to_str().unwrap_or(""),
        None => "",
    }
}

/// Whether `dirs` holds `dir`, spelled the same.
fn listed(dirs: &[PathBuf], dir: &Path) -> bool {
    for d in dirs {
        if d.as_os_str() == dir.as_os_str() {
            return true;
        }
    }
    false
}

fn run(program: &Path, args: &[&str]) -> Option<Vec<u8>> {
    let mut cmd = Command::new(program);
    for arg in args {
        cmd.arg(arg);
    }
    match cmd.stdin(Stdio::null()).stderr(Stdio::null()).output() {
        Ok(output) if output.status.success() => Some(output.stdout),
        _ => None,
    }
}
