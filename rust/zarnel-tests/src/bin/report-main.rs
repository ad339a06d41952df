//! `main` returning `Result<(), Report<E>>`, for tests/report.rs: the
//! standard `Termination` prints `Error: ` and the report's `Debug` to
//! standard error and exits with status 1.

use zarnel::{Error, Report};

#[derive(Error, Debug)]
#[error("cannot load {path}")]
struct LoadError {
    path: String,
    source: std::io::Error,
}

fn load(path: &str) -> Result<(), LoadError> {
    let source = std::io::Error::new(std::io::ErrorKind::NotFound, "no such file");
    Err(LoadError { path: path.into(), source })
}

fn main() -> Result<(), Report<LoadError>> {
    load("app.toml")?;
    println!("not reached");
    Ok(())
}
