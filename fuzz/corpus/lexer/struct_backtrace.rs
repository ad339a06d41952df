// Structs: the provide method, which hands out the backtrace and forwards
// the request to the source.
use std::backtrace::Backtrace;
use std::io;

// A backtrace found by its type beside a source: forward, then provide.
#[derive(Error, Debug)]
pub struct Both {
    #[source]
    cause: io::Error,
    backtrace: std::backtrace::Backtrace,
}

// The source carries the backtrace: forward only.
#[derive(Error, Debug)]
pub struct SourceIsBacktrace {
    #[source]
    #[backtrace]
    cause: Inner,
}

// An Option backtrace by attribute, no source.
#[derive(Error, Debug)]
pub struct OptionalTrace {
    #[backtrace]
    trace: Option<Backtrace>,
}

// An Option source is forwarded only when present.
#[derive(Error, Debug)]
pub struct OptionalSource {
    source: Option<io::Error>,
    backtrace: Backtrace,
}

#[derive(Error, Debug)]
pub struct Tuple(#[source] io::Error, Backtrace);

#[derive(Error, Debug)]
pub struct TraceOnly {
    backtrace: Backtrace,
}

// Option<Backtrace> is no backtrace type: no provide method.
#[derive(Error, Debug)]
pub struct NotATrace {
    trace: Option<Backtrace>,
}

// The attribute picks the second of two backtraces.
#[derive(Error, Debug)]
pub struct Second {
    first: Backtrace,
    #[backtrace]
    second: Backtrace,
}
