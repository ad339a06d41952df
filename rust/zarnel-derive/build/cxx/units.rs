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
    fs::read(path).map_or(0, |text| names_in_code(&text))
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
    let mut order: Vec<usize> = (0..sizes.len()).collect();
    order.sort_by_key(|&i| (std::cmp::Reverse(sizes[i]), i));
    let mut units: Vec<(u64, Vec<usize>)> = vec![(0, Vec::new()); k];
    for i in order {
        let least = (0..k).min_by_key(|&u| (units[u].0, u)).unwrap_or(0);
        units[least].0 += sizes[i];
        units[least].1.push(i);
    }
    let mut out: Vec<Vec<usize>> = units
        .into_iter()
        .map(|(_, mut unit)| {
            unit.sort_unstable();
            unit
        })
        .filter(|unit| !unit.is_empty())
        .collect();
    out.sort();
    out
}

pub(super) fn unity_jobs(name: &str, sources: &[(PathBuf, u64)], units: usize, dir: &Path, toolchain: &Toolchain) -> Result<Vec<Job>, Failure> {
    let ext = toolchain.object_extension();
    let sizes: Vec<u64> = sources.iter().map(|s| s.1).collect();
    // A path that `#include "..."` cannot spell is compiled by itself.
    let spellable = |p: &Path| !include_path(p).iter().any(|&c| c == b'"' || c == b'\n' || c == b'\r');
    let mut groups = Vec::new();
    for chunk in chunks(&sizes, units) {
        let (fine, odd): (Vec<usize>, Vec<usize>) = chunk.into_iter().partition(|&f| spellable(&sources[f].0));
        groups.push(fine);
        groups.extend(odd.into_iter().map(|f| vec![f]));
    }
    groups.retain(|g| !g.is_empty());
    let mut jobs = Vec::new();
    for (i, group) in groups.into_iter().enumerate() {
        let object = dir.join(format!("{name}_{i}.{ext}"));
        let paths: Vec<PathBuf> = group.iter().map(|&f| sources[f].0.clone()).collect();
        let files = paths.iter().map(|p| relative_name(p)).collect();
        let size = group.iter().map(|&f| sources[f].1).sum();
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
            if fs::read(&unity).ok().as_ref() != Some(&text) {
                fs::write(&unity, &text).map_err(|e| Failure::new(format!("cannot write {}: {e}", unity.display())))?;
            }
            unity
        };
        jobs.push(Job { source, object, files, paths, size });
    }
    Ok(jobs)
}

/// `host/x.cpp` for a source at `.../host/x.cpp`.
fn relative_name(path: &Path) -> String {
    let dir = path.parent().and_then(|p| p.file_name()).unwrap_or_default();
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
    let entries = fs::read_dir(dir).map_err(|e| Failure::new(format!("cannot read {}: {e}", dir.display())))?;
    let mut files: Vec<PathBuf> = entries.filter_map(|e| e.ok().map(|e| e.path())).filter(|p| p.is_file()).collect();
    files.sort();
    Ok(files)
}
