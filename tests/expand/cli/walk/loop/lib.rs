// Includes itself.
#[path = "lib.rs"]
mod again;
