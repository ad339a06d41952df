//! Cutting the sources into unity files of similar cost.

use super::discovery::Toolchain;
use super::failure::Failure;
use std::fs;
use std::path::{Path, PathBuf};

/// The least code a unit is given, in names (see `cost`; about 250
/// statements): below about this much, the standard headers every unit
/// parses cost more than its own code.
pub(super) const UNIT_NAMES: u64 = 1500;

/// One compiler run: a source file, or a unity file including several.
pub(super) struct Job {
    pub(super) source: PathBuf,
    pub(super) object: PathBuf,
    /// The sources it compiles, as `dir/x.cpp` and as paths.
    pub(super) files: Vec<String>,
    pub(super) paths: Vec<PathBuf>,
    pub(super) size: u64,
}

/// What a source costs to compile, roughly: the names in its code.
pub(super) fn cost(path: &Path) -> u64 {
    match fs::read(path) {
        Ok(text) => names_in_code(&text),
        Err(_) => 0,
    }
}

/// The identifiers and keywords of C++ text outside comments and literals.
/// Bytes would weigh a table of numbers (many bytes, next to nothing to
/// compile) like code; statements weigh a line of a table like a line of
/// generic code, whose every name may instantiate a template or a lambda,
/// and left two units of a 2-job build a third apart in compile time.
pub fn names_in_code(text: &[u8]) -> u64 {
    let word = |b: u8| b.is_ascii_alphanumeric() || b == b'_';
    let (mut names, mut i) = (0, 0);
    while i < text.len() {
        match text[i] {
            b'/' if text.get(i + 1) == Some(&b'/') => {
                while i < text.len() && text[i] != b'\n' {
                    i += 1;
                }
            }
            b'/' if text.get(i + 1) == Some(&b'*') => {
                i += 2;
                while i < text.len() && !(text[i] == b'*' && text.get(i + 1) == Some(&b'/')) {
                    i += 1;
                }
                i += 2;
            }
            quote @ (b'"' | b'\'') => {
                i += 1;
                while i < text.len() && text[i] != quote {
                    i += if text[i] == b'\\' { 2 } else { 1 };
                }
                i += 1;
            }
            b if word(b) => {
                if !b.is_ascii_digit() {
                    names += 1;
                }
                while i < text.len() && word(text[i]) {
                    i += 1;
                }
            }
            _ => i += 1,
        }
    }
    names
}

/// The sources (with their costs) as at most `k` units of similar cost, as
/// indices: the costliest first, each to the unit with the least so far
/// (the first of equals), so that the few expensive sources get a unit each
/// when there are units enough; costs are rough, and a unit of two of them
/// would be the last to finish. Each unit lists its sources in directory
/// order. What the headers add is the same for every unit.
pub fn chunks(sizes: &[u64], k: usize) -> Vec<Vec<usize>> {
    let k = k.max(1).min(sizes.len().max(1));
    let mut order = Vec::new();
    for i in 0..sizes.len() {
        order.push(i);
    }
    // Stable: equal costs keep their order.
    sort_by(&mut order, &|&a, &b| sizes[a] > sizes[b]);
    let mut totals = Vec::new();
    let mut units: Vec<Vec<usize>> = Vec::new();
    for _ in 0..k {
        totals.push(0);
        units.push(Vec::new());
    }
    for i in order {
        let mut least = 0;
        for u in 1..k {
            if totals[u] < totals[least] {
                least = u;
            }
        }
        totals[least] += sizes[i];
        units[least].push(i);
    }
    let mut out = Vec::new();
    for mut unit in units {
        if !unit.is_empty() {
            sort_by(&mut unit, &|a, b| a < b);
            out.push(unit);
        }
    }
    // No two units share a source: their first ones order them.
    sort_by(&mut out, &|a, b| a[0] < b[0]);
    out
}

/// Sorts `items` stably, `before` telling whether the first of two goes
/// before the second. The lists sorted here hold tens of entries: an
/// insertion sort is plenty, and far less code for rustc to build, before
/// the script can start, than the standard sorts for each element type.
pub(super) fn sort_by<T>(items: &mut [T], before: &dyn Fn(&T, &T) -> bool) {
    for i in 1..items.len() {
        let mut j = i;
        while j > 0 && before(&items[j], &items[j - 1]) {
            items.swap(j, j - 1);
            j -= 1;
        }
    }
}

pub(super) fn unity_jobs(
    name: &str,
    sources: &[(PathBuf, u64)],
    units: usize,
    dir: &Path,
    toolchain: &Toolchain,
) -> Result<Vec<Job>, Failure> {
    let ext = toolchain.object_extension();
    let mut sizes = Vec::new();
    for source in sources {
        sizes.push(source.1);
    }
    let mut groups = Vec::new();
    for chunk in chunks(&sizes, units) {
        // A path that `#include "..."` cannot spell is compiled by itself.
        let mut fine = Vec::new();
        let mut odd = Vec::new();
        for f in chunk {
            if spellable(&sources[f].0) {
                fine.push(f);
            } else {
                odd.push(vec![f]);
            }
        }
        if !fine.is_empty() {
            groups.push(fine);
        }
        groups.append(&mut odd);
    }
    let mut jobs = Vec::new();
    for (i, group) in groups.into_iter().enumerate() {
        let object = dir.join(format!("{name}_{i}.{ext}"));
        let mut paths = Vec::new();
        let mut files = Vec::new();
        let mut size = 0;
        for f in group {
            paths.push(sources[f].0.clone());
            files.push(relative_name(&sources[f].0));
            size += sources[f].1;
        }
        let source = if let [only] = paths.as_slice() {
            only.clone()
        } else {
            let unity = dir.join(format!("{name}_{i}.cpp"));
            let mut text = Vec::new();
            for path in &paths {
                text.extend_from_slice(b"#include \"");
                text.extend_from_slice(&include_path(path));
                text.extend_from_slice(b"\"\n");
            }
            // Unchanged text keeps its time stamp, for compiler caches.
            let unchanged = match fs::read(&unity) {
                Ok(old) => old == text,
                Err(_) => false,
            };
            if !unchanged {
                if let Err(e) = fs::write(&unity, &text) {
                    return Err(Failure::new(format!("cannot write {}: {e}", unity.display())));
                }
            }
            unity
        };
        jobs.push(Job { source, object, files, paths, size });
    }
    Ok(jobs)
}

fn spellable(path: &Path) -> bool {
    for &c in &include_path(path) {
        if c == b'"' || c == b'\n' || c == b'\r' {
            return false;
        }
    }
    true
}

/// `core/x.cpp` for a source at `.../core/x.cpp`.
fn relative_name(path: &Path) -> String {
    let dir = match path.parent() {
        Some(parent) => parent.file_name().unwrap_or_default(),
        None => Default::default(),
    };
    format!("{}/{}", dir.to_string_lossy(), path.file_name().unwrap_or_default().to_string_lossy())
}

/// The path as the bytes of an `#include` name.
fn include_path(path: &Path) -> Vec<u8> {
    #[cfg(unix)]
    {
        use std::os::unix::ffi::OsStrExt;
        path.as_os_str().as_bytes().to_vec()
    }
    #[cfg(not(unix))]
    {
        // Every Windows compiler takes `/` as a separator; `\` in an
        // include name is left to the implementation.
        path.to_string_lossy().replace('\\', "/").into_bytes()
    }
}

pub(super) fn list(dir: &Path) -> Result<Vec<PathBuf>, Failure> {
    let entries = match fs::read_dir(dir) {
        Ok(entries) => entries,
        Err(e) => return Err(Failure::new(format!("cannot read {}: {e}", dir.display()))),
    };
    let mut files = Vec::new();
    for entry in entries.flatten() {
        let path = entry.path();
        if path.is_file() {
            files.push(path);
        }
    }
    sort_by(&mut files, &|a, b| a < b);
    Ok(files)
}
