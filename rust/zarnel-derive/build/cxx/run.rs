//! Running the compilers, as many at once as the jobserver allows.

use super::discovery::Toolchain;
use super::failure::{check_cxx20, fail, needs_compiler, package};
use super::jobserver::Tokens;
use super::units::{cost, Job};
use std::ffi::OsString;
use std::fs::{self, File};
use std::io::Write;
use std::path::{Path, PathBuf};
use std::process::{Child, Command, Stdio};

/// How a job ended: its success, or that its compiler could not be run.
pub(super) enum Outcome {
    Done(bool),
    NotRun(std::io::Error),
}

/// Each job's compiler output goes to a file beside its object: a pipe
/// nobody reads while the job runs would stall a chatty compiler.
fn log_path(job: &Job) -> PathBuf {
    job.object.with_extension("log")
}

/// Runs the jobs, the biggest first so that none is left to run alone at
/// the end, as many at once as the tokens allow. Every token taken is given
/// back before it returns.
pub(super) fn run_all(toolchain: &Toolchain, include: &Path, jobs: &[Job], tokens: &mut Tokens) -> Vec<Outcome> {
    let mut order: Vec<usize> = (0..jobs.len()).collect();
    order.sort_by_key(|&j| std::cmp::Reverse(jobs[j].size));
    let mut outcomes: Vec<Option<Outcome>> = jobs.iter().map(|_| None).collect();
    let mut running: Vec<(usize, Child)> = Vec::new();
    let mut next = 0;
    let mut broken = false;
    loop {
        let mut i = 0;
        while i < running.len() {
            match running[i].1.try_wait() {
                Ok(None) => i += 1,
                finished => {
                    let (j, _) = running.swap_remove(i);
                    outcomes[j] = Some(Outcome::Done(finished.map_or(false, |s| s.map_or(false, |s| s.success()))));
                }
            }
        }
        let waiting = if broken { 0 } else { order.len() - next };
        // One compiler runs on the script's own token, each other on one
        // taken; what no job needs goes back at once.
        while tokens.held() > 0 && tokens.held() + 1 > running.len() + waiting {
            tokens.release();
        }
        while !broken && next < order.len() && (running.len() < tokens.held() + 1 || tokens.acquire()) {
            let j = order[next];
            next += 1;
            match spawn_logged(&toolchain.compile(include, &jobs[j].source, &jobs[j].object), &log_path(&jobs[j])) {
                Ok(child) => running.push((j, child)),
                Err(e) => {
                    outcomes[j] = Some(Outcome::NotRun(e));
                    // A compiler that cannot start will not start for the
                    // next job either.
                    broken = true;
                    for (_, child) in &mut running {
                        let _ = child.kill();
                    }
                }
            }
        }
        if running.is_empty() && (broken || next == order.len()) {
            break;
        }
        std::thread::sleep(std::time::Duration::from_millis(3));
    }
    tokens.release_all();
    outcomes.into_iter().map(|o| o.unwrap_or(Outcome::Done(false))).collect()
}

fn spawn_logged(cmd: &[OsString], log: &Path) -> std::io::Result<Child> {
    let file = File::create(log)?;
    Command::new(&cmd[0]).args(&cmd[1..]).stdin(Stdio::null()).stdout(file.try_clone()?).stderr(file).spawn()
}

pub(super) fn run_logged(cmd: &[OsString], log: &Path) -> std::io::Result<(bool, Vec<u8>)> {
    let status = spawn_logged(cmd, log)?.wait()?;
    Ok((status.success(), fs::read(log).unwrap_or_default()))
}

/// The jobs whose objects make the library, once every file compiled.
///
/// A compiler that cannot be run, or that lacks C++20, ends the build with
/// one message saying what to install. A unity file that failed is compiled
/// again file by file: a real error is then reported against its own file,
/// without the errors it causes in the files included after it; and files
/// that compile alone but not together (a clash of names between them)
/// still build, with a warning.
pub(super) fn settle(toolchain: &Toolchain, include: &Path, out: &Path, jobs: Vec<Job>, outcomes: Vec<Outcome>, tokens: &mut Tokens) -> Vec<Job> {
    let mut failed = Vec::new();
    for outcome in &outcomes {
        match outcome {
            Outcome::NotRun(e) => needs_compiler(toolchain, &format!("could not run `{}`: {e}", toolchain.cxx.join(" ")), b""),
            Outcome::Done(ok) => failed.push(!ok),
        }
    }
    if !failed.contains(&true) {
        return jobs;
    }
    check_cxx20(toolchain, out);
    let mut kept = Vec::new();
    let mut alone = Vec::new();
    let mut errors = Vec::new();
    for (job, failed) in jobs.into_iter().zip(failed) {
        if !failed {
            kept.push(job);
        } else if job.paths.len() == 1 {
            errors.push(job);
        } else {
            for (n, (file, path)) in job.files.into_iter().zip(job.paths).enumerate() {
                let object = job.object.with_file_name(format!("{}_{n}.{}", stem_of(&job.object), toolchain.object_extension()));
                let size = cost(&path);
                alone.push(Job { source: path.clone(), object, files: vec![file], paths: vec![path], size });
            }
        }
    }
    let outcomes = run_all(toolchain, include, &alone, tokens);
    for (job, outcome) in alone.into_iter().zip(outcomes) {
        match outcome {
            Outcome::Done(true) => kept.push(job),
            _ => errors.push(job),
        }
    }
    if errors.is_empty() {
        println!(
            "cargo:warning={}: some sources compile one by one but not in one unity file; \
             give the helpers they define alike (in anonymous namespaces too) different names",
            package()
        );
        return kept;
    }
    let stderr = std::io::stderr();
    let mut err = stderr.lock();
    for job in &errors {
        let _ = err.write_all(&fs::read(log_path(job)).unwrap_or_default());
    }
    drop(err);
    let files: Vec<&str> = errors.iter().flat_map(|j| j.files.iter().map(String::as_str)).collect();
    fail(&format!("compiling with `{}` failed in {} (the compiler's messages are above)", toolchain.cxx.join(" "), files.join(", ")));
}

fn stem_of(path: &Path) -> String {
    path.file_stem().unwrap_or_default().to_string_lossy().into_owned()
}
