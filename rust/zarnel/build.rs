//! Detects whether `std::error::Error::provide` can be used (see
//! build/provide.rs, which the derive's build script shares). On stable the
//! crate builds without it, and only backtrace forwarding is unavailable.

#[path = "build/provide.rs"]
mod provide;

fn main() {
    println!("cargo:rerun-if-changed=build.rs");
    provide::emit();
}
