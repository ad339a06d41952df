//! End-to-end tests of `#[derive(zarnel::Error)]`: run-pass tests under
//! `tests/`, compile-fail cases under `ui/` with their expected diagnostics.
