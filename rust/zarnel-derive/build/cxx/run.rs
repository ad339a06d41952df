//! Running the compilers, as many at once as the jobserver allows.
//!
//! Every command is printed as it starts (`running: "c++" ...`, shown by
//! `cargo build -vv`) and written at the head of its log, which its output
//! follows.

use super::discovery::Toolchain;
use super::failure::{check_cxx20, join, needs_compiler, package, Failure};
use super::jobserver::Tokens;
use super::units::{cost, sort_by, Job};
use std::ffi::{OsStr, OsString};
use std::fs::{self, File};
use std::io::Write;
use std::path::{Path, PathBuf};
use std::process::{Child, Command, Stdio};

/// One program to run.
pub(super) struct Task<'a> {
    pub(super) cmd: Vec<OsString>,
    /// Variables set for it, over the build's own: the toolchain's.
    pub(super) env: &'a [(OsString, OsString)],
    /// Its messages, after the command itself.
    pub(super) log: PathBuf,
    /// Where its standard output goes when that is data rather than
    /// messages; else into the log.
    pub(super) stdout: Option<PathBuf>,
    /// What it costs, roughly: the costliest start first.
    pub(super) cost: u64,
    /// Whether the build needs it: if such a program cannot be started,
    /// nothing more is started, as the build fails anyway.
    pub(super) required: bool,
}

/// How a task ended: its success, or that its program could not be run.
pub(super) enum Outcome {
    Done(bool),
    NotRun(std::io::Error),
}

impl Outcome {
    pub(super) fn succeeded(&self) -> bool {
        matches!(self, Outcome::Done(true))
    }
}

/// A compiler run for a job: into a name of this process's own, which
/// `finish` moves to the object's name once it is complete.
pub(super) fn compile_task<'a>(toolchain: &'a Toolchain, include: &Path, job: &Job) -> Task<'a> {
    Task {
        cmd: toolchain.compile(include, &job.source, &partial(&job.object)),
        env: &toolchain.env,
        log: job.object.with_extension("log"),
        stdout: None,
        cost: job.size,
        required: true,
    }
}

/// Where this process writes a file before it is complete. A build that
/// cargo gave up on (Ctrl-C that reached cargo alone) may still be running
/// its compilers into the same directory while the next one starts: with
/// names of their own, neither reads a file the other is still writing.
pub(super) fn partial(path: &Path) -> PathBuf {
    let mut name = path.as_os_str().to_owned();
    name.push(format!(".{}.tmp", std::process::id()));
    PathBuf::from(name)
}

/// Removes what abandoned builds left half-written in `dir`. None of it is
/// in use by a build anyone waits for: cargo lets one build at a time use
/// the directory.
pub(super) fn clear_partials(dir: &Path) {
    if let Ok(entries) = fs::read_dir(dir) {
        for entry in entries.flatten() {
            let path = entry.path();
            if path.extension() == Some(OsStr::new("tmp")) {
                let _ = fs::remove_file(path);
            }
        }
    }
}

/// Moves the file written under `partial(path)` to `path`.
pub(super) fn finish(path: &Path) -> Result<(), Failure> {
    match fs::rename(partial(path), path) {
        Ok(()) => Ok(()),
        Err(e) => Err(Failure::new(format!("cannot move {} into place: {e}", partial(path).display()))),
    }
}

/// Children that are killed if the script stops before they finish (a
/// panic unwinding past them): a build that is over has no use for them.
struct Running(Vec<(usize, Child)>);

impl Drop for Running {
    fn drop(&mut self) {
        for (_, child) in &mut self.0 {
            let _ = child.kill();
            let _ = child.wait();
        }
    }
}

/// Runs the tasks, the costliest first so that none is left to run alone at
/// the end, as many at once as the tokens allow. Every token taken is given
/// back before it returns.
pub(super) fn run_all(tasks: &[Task], tokens: &mut Tokens) -> Vec<Outcome> {
    let mut order = Vec::new();
    for t in 0..tasks.len() {
        order.push(t);
    }
    sort_by(&mut order, &|&a, &b| tasks[a].cost > tasks[b].cost);
    let mut outcomes: Vec<Option<Outcome>> = Vec::new();
    for _ in tasks {
        outcomes.push(None);
    }
    let mut running = Running(Vec::new());
    let mut next = 0;
    let mut broken = false;
    loop {
        let mut i = 0;
        while i < running.0.len() {
            match running.0[i].1.try_wait() {
                Ok(None) => i += 1,
                finished => {
                    let (t, _) = running.0.swap_remove(i);
                    outcomes[t] = Some(Outcome::Done(match finished {
                        Ok(Some(status)) => status.success(),
                        _ => false,
                    }));
                }
            }
        }
        let waiting = if broken { 0 } else { order.len() - next };
        // One program runs on the script's own token, each other on one
        // taken; what no task needs goes back at once.
        while tokens.held() > 0 && tokens.held() + 1 > running.0.len() + waiting {
            tokens.release();
        }
        while !broken && next < order.len() && (running.0.len() < tokens.held() + 1 || tokens.acquire()) {
            let t = order[next];
            next += 1;
            match spawn_logged(&tasks[t]) {
                Ok(child) => running.0.push((t, child)),
                Err(e) => {
                    outcomes[t] = Some(Outcome::NotRun(e));
                    if tasks[t].required {
                        // A compiler that cannot start will not start for
                        // the next job either.
                        broken = true;
                        for (_, child) in &mut running.0 {
                            let _ = child.kill();
                        }
                    }
                }
            }
        }
        if running.0.is_empty() && (broken || next == order.len()) {
            break;
        }
        std::thread::sleep(std::time::Duration::from_millis(3));
    }
    tokens.release_all();
    let mut ended = Vec::new();
    for outcome in outcomes {
        ended.push(outcome.unwrap_or(Outcome::Done(false)));
    }
    ended
}

/// The command as the log and `cargo build -vv` show it: each word quoted.
pub(super) fn shown(cmd: &[OsString]) -> String {
    let mut line = String::from("running:");
    for word in cmd {
        line.push_str(&format!(" {word:?}"));
    }
    line
}

fn spawn_logged(task: &Task) -> std::io::Result<Child> {
    let line = shown(&task.cmd);
    println!("{line}");
    // A new file rather than the old one truncated: a compiler of an
    // abandoned build may still hold the old one open.
    let _ = fs::remove_file(&task.log);
    let mut log = File::create(&task.log)?;
    log.write_all(line.as_bytes())?;
    log.write_all(b"\n")?;
    let stdout = match &task.stdout {
        Some(path) => {
            let _ = fs::remove_file(path);
            File::create(path)?
        }
        None => log.try_clone()?,
    };
    let cmd = &task.cmd;
    let mut command = Command::new(&cmd[0]);
    for (name, value) in task.env {
        command.env(name, value);
    }
    command.args(&cmd[1..]).stdin(Stdio::null()).stdout(stdout).stderr(log).spawn()
}

/// Runs one command to its end, on the script's own token, with `env` over
/// the build's environment; its success and its log.
pub(super) fn run_logged(
    cmd: Vec<OsString>,
    env: &[(OsString, OsString)],
    log: &Path,
) -> std::io::Result<(bool, Vec<u8>)> {
    let task = Task { cmd, env, log: log.to_path_buf(), stdout: None, cost: 0, required: true };
    let status = spawn_logged(&task)?.wait()?;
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
pub(super) fn settle(
    toolchain: &Toolchain,
    include: &Path,
    out: &Path,
    jobs: Vec<Job>,
    outcomes: Vec<Outcome>,
    tokens: &mut Tokens,
) -> Result<Vec<Job>, Failure> {
    let mut failed = Vec::new();
    let mut any_failed = false;
    for (i, job) in jobs.iter().enumerate() {
        match &outcomes[i] {
            Outcome::NotRun(e) => {
                return Err(needs_compiler(
                    toolchain,
                    &format!("could not run `{}`: {e}", join(&toolchain.cxx, " ")),
                    Vec::new(),
                ))
            }
            Outcome::Done(true) => {
                finish(&job.object)?;
                failed.push(false);
            }
            Outcome::Done(false) => {
                failed.push(true);
                any_failed = true;
            }
        }
    }
    if !any_failed {
        return Ok(jobs);
    }
    check_cxx20(toolchain, out)?;
    let mut kept = Vec::new();
    let mut alone = Vec::new();
    let mut errors = Vec::new();
    for (i, job) in jobs.into_iter().enumerate() {
        if !failed[i] {
            kept.push(job);
        } else if job.paths.len() == 1 {
            errors.push(job);
        } else {
            for n in 0..job.paths.len() {
                let object =
                    job.object.with_file_name(format!("{}_{n}.{}", stem_of(&job.object), toolchain.object_extension()));
                let path = job.paths[n].clone();
                let size = cost(&path);
                alone.push(Job {
                    source: path.clone(),
                    object,
                    files: vec![job.files[n].clone()],
                    paths: vec![path],
                    size,
                });
            }
        }
    }
    let mut tasks = Vec::new();
    for job in &alone {
        tasks.push(compile_task(toolchain, include, job));
    }
    let outcomes = run_all(&tasks, tokens);
    for (i, job) in alone.into_iter().enumerate() {
        if outcomes[i].succeeded() {
            finish(&job.object)?;
            kept.push(job);
        } else {
            errors.push(job);
        }
    }
    if errors.is_empty() {
        println!(
            "cargo:warning={}: some sources compile one by one but not in one unity file; \
             give the helpers they define alike (in anonymous namespaces too) different names",
            package()
        );
        return Ok(kept);
    }
    let mut logs = Vec::new();
    let mut files = Vec::new();
    for job in &errors {
        logs.append(&mut fs::read(job.object.with_extension("log")).unwrap_or_default());
        for file in &job.files {
            files.push(file.clone());
        }
    }
    Err(Failure::with_details(
        format!(
            "compiling with `{}` failed in {}; the compiler's messages follow",
            join(&toolchain.cxx, " "),
            join(&files, ", ")
        ),
        logs,
    ))
}

fn stem_of(path: &Path) -> String {
    path.file_stem().unwrap_or_default().to_string_lossy().into_owned()
}
