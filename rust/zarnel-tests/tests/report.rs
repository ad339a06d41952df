//! `zarnel::Report` beyond its doc examples: a failing `main`, chains that
//! never end, and the trait objects real chains hold.

use std::error::Error as StdError;
use std::fmt;
use zarnel::{Error, Report};

#[test]
fn a_failing_main_prints_the_chain() {
    let out = std::process::Command::new(env!("CARGO_BIN_EXE_report-main")).output().unwrap();
    assert_eq!(out.status.code(), Some(1));
    assert_eq!(String::from_utf8_lossy(&out.stdout), "");
    assert_eq!(
        String::from_utf8_lossy(&out.stderr),
        "Error: cannot load app.toml\n\nCaused by:\n    0: no such file\n"
    );
}

/// An error that is its own source: every chain walk loops.
#[derive(Debug)]
struct Cycle;

impl fmt::Display for Cycle {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        f.write_str("again")
    }
}

impl StdError for Cycle {
    fn source(&self) -> Option<&(dyn StdError + 'static)> {
        Some(self)
    }
}

#[test]
fn a_cycle_of_sources_ends_after_64() {
    let report = Report::new(Cycle);
    let text = report.to_string();
    let lines: Vec<&str> = text.lines().collect();
    // The message, an empty line, the heading, 64 sources, the mark.
    assert_eq!(lines.len(), 3 + 64 + 1, "{text}");
    assert_eq!(lines[..4], ["again", "", "Caused by:", "    0: again"]);
    assert_eq!(lines[3 + 63], "   63: again");
    assert_eq!(lines[3 + 64], "    ...");
    let one_line = format!("{report:#}");
    assert_eq!(one_line, format!("again{}: ...", ": again".repeat(64)));

    // Exactly 64 sources are all shown, with no mark.
    let mut chain: Option<Box<Nested>> = None;
    for _ in 0..64 {
        chain = Some(Box::new(Nested(chain)));
    }
    let text = Report::new(Nested(chain)).to_string();
    assert_eq!(text.lines().count(), 3 + 64);
    assert!(text.ends_with("   63: nested"), "{text}");
}

#[derive(Error, Debug)]
#[error("nested")]
struct Nested(#[source] Option<Box<Nested>>);

#[derive(Error, Debug)]
#[error("task {id} failed")]
struct TaskError {
    id: u32,
    #[source]
    cause: Box<dyn StdError + Send + Sync>,
}

#[test]
fn trait_object_sources_and_borrowed_errors() {
    let inner: Box<dyn StdError + Send + Sync> = "disk\nfull".into();
    let task = TaskError { id: 3, cause: inner };
    // A message of two lines is written as it is.
    assert_eq!(Report::new(&task).to_string(), "task 3 failed\n\nCaused by:\n    0: disk\nfull");
    assert_eq!(format!("{:#}", Report::from(&task)), "task 3 failed: disk\nfull");
    // The formatter's width is not the messages'.
    assert_eq!(format!("{:>20}", Report::new(std::fmt::Error)), "an error occurred when formatting an argument");
    assert_eq!(Report::new(task).into_inner().id, 3);
}
