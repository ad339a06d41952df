//! The client of cargo's jobserver: tokens taken without blocking, and
//! given back.

use std::env;
use std::fs::File;
use std::io::Write;
use std::path::{Path, PathBuf};

// Compared and shown by the tests alone: derived code is more for rustc to
// check before the script can start.
#[cfg_attr(test, derive(Debug, PartialEq, Eq))]
pub enum Auth {
    /// `--jobserver-auth=R,W`: inherited pipe descriptors.
    Fds(u32, u32),
    /// `--jobserver-auth=fifo:PATH`.
    Fifo(PathBuf),
    /// A Windows semaphore's name, or anything else.
    Other(String),
}

pub fn jobserver_auth(makeflags: &str) -> Option<Auth> {
    // The last one given wins.
    let mut value = None;
    for word in makeflags.split_whitespace() {
        if let Some(v) = word.strip_prefix("--jobserver-auth=") {
            value = Some(v);
        } else if let Some(v) = word.strip_prefix("--jobserver-fds=") {
            value = Some(v);
        }
    }
    let value = value?;
    if let Some(path) = value.strip_prefix("fifo:") {
        return Some(Auth::Fifo(PathBuf::from(path)));
    }
    if let Some((r, w)) = value.split_once(',') {
        if let (Ok(r), Ok(w)) = (r.parse::<u32>(), w.parse::<u32>()) {
            return Some(Auth::Fds(r, w));
        }
    }
    Some(Auth::Other(value.to_string()))
}

/// The tokens this script holds beyond its own implicit one.
pub struct Tokens {
    source: Source,
    held: usize,
}

enum Source {
    /// Cargo's jobserver, read without blocking.
    Pipe { read: File, write: File },
    /// No jobserver to ask: at most this many compilers at once.
    Fixed(usize),
}

impl Tokens {
    /// Cargo's jobserver when there is one this script can use safely;
    /// `NUM_JOBS` compilers when there is none (the script was run alone);
    /// only the implicit token when there is one it cannot use.
    pub(super) fn from_env(num_jobs: usize) -> Tokens {
        for var in &["CARGO_MAKEFLAGS", "MAKEFLAGS", "MFLAGS"] {
            if let Ok(flags) = env::var(var) {
                return Tokens::new(jobserver_auth(&flags), num_jobs);
            }
        }
        Tokens::new(None, num_jobs)
    }

    pub fn new(auth: Option<Auth>, num_jobs: usize) -> Tokens {
        let source = match auth {
            None => Source::Fixed(num_jobs.max(1)),
            Some(auth) => open_jobserver(&auth).unwrap_or(Source::Fixed(1)),
        };
        Tokens { source, held: 0 }
    }

    /// Takes up to `n` tokens that are free now or within a few
    /// milliseconds (cargo may be just handing them back).
    pub fn acquire_up_to(&mut self, n: usize) {
        let mut misses = 0;
        while self.held < n && misses < 3 {
            if !self.acquire() {
                misses += 1;
                std::thread::sleep(std::time::Duration::from_millis(2));
            }
        }
    }

    pub fn held(&self) -> usize {
        self.held
    }

    /// Takes one more token if one is free now; never waits.
    pub fn acquire(&mut self) -> bool {
        let got = match &mut self.source {
            Source::Fixed(n) => self.held + 1 < *n,
            // Cargo's tokens are all alike: what goes back is any byte.
            Source::Pipe { read, .. } => matches!(std::io::Read::read(read, &mut [0u8; 1]), Ok(1)),
        };
        if got {
            self.held += 1;
        }
        got
    }

    pub fn release(&mut self) {
        if self.held == 0 {
            return;
        }
        self.held -= 1;
        if let Source::Pipe { write, .. } = &mut self.source {
            // A token that cannot be written back is lost to the build,
            // which then runs with one job fewer; nothing better is left.
            let _ = write.write_all(b"|");
        }
    }

    pub fn release_all(&mut self) {
        while self.held > 0 {
            self.release();
        }
    }
}

impl Drop for Tokens {
    fn drop(&mut self) {
        self.release_all();
    }
}

/// Opens the jobserver for reads that never block, with no `unsafe`: a
/// blocked read could take a token after the script decided to exit, and
/// that token would be lost to the build. On Linux, opening `/dev/fd/N`
/// opens the pipe afresh, so the non-blocking mode stays with this script;
/// a fifo is opened by its path everywhere. Elsewhere, `None`.
fn open_jobserver(auth: &Auth) -> Option<Source> {
    let (read, write) = match auth {
        Auth::Fds(r, w) if cfg!(target_os = "linux") => {
            (PathBuf::from(format!("/dev/fd/{r}")), PathBuf::from(format!("/dev/fd/{w}")))
        }
        Auth::Fifo(path) if cfg!(unix) => (path.clone(), path.clone()),
        _ => return None,
    };
    open_nonblocking(&read, &write)
}

#[cfg(unix)]
fn open_nonblocking(read: &Path, write: &Path) -> Option<Source> {
    use std::fs;
    use std::os::unix::fs::{FileTypeExt, OpenOptionsExt};
    // The descriptors must really be the jobserver's pipe: a MAKEFLAGS
    // inherited from an outer make may name descriptors that were closed,
    // or reused for something else.
    for path in &[read, write] {
        match fs::metadata(path) {
            Ok(m) if m.file_type().is_fifo() => {}
            _ => return None,
        }
    }
    #[cfg(any(target_arch = "mips", target_arch = "mips64"))]
    const O_NONBLOCK: i32 = 0x80;
    #[cfg(any(target_arch = "sparc", target_arch = "sparc64"))]
    const O_NONBLOCK: i32 = 0x4000;
    #[cfg(all(
        target_os = "linux",
        not(any(target_arch = "mips", target_arch = "mips64", target_arch = "sparc", target_arch = "sparc64"))
    ))]
    const O_NONBLOCK: i32 = 0o4000;
    #[cfg(all(
        not(target_os = "linux"),
        not(any(target_arch = "mips", target_arch = "mips64", target_arch = "sparc", target_arch = "sparc64"))
    ))]
    const O_NONBLOCK: i32 = 0x0004; // the BSDs and macOS
    let read = fs::OpenOptions::new().read(true).custom_flags(O_NONBLOCK).open(read).ok()?;
    let write = fs::OpenOptions::new().write(true).open(write).ok()?;
    Some(Source::Pipe { read, write })
}

#[cfg(not(unix))]
fn open_nonblocking(_read: &Path, _write: &Path) -> Option<Source> {
    None
}
