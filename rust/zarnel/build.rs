//! Tells the runtime what the compiler offers (build/provide.rs, which the
//! derive's build script shares: whether `std::error::Error::provide` can be
//! used, and whether `core::error::Error` exists) and whether it links std.
//!
//! Before Rust 1.81 the only `Error` trait is std's, so no feature can take
//! std away there: cargo unifies features across a build, and a crate that
//! turns `std` off (out of habit, or as a `no_std` library) still derives
//! `Error` for std's trait. The runtime then links std whatever its features
//! say, and a target without std gets one error that says why.

#[path = "build/provide.rs"]
mod provide;

use std::env;

/// The cfg set when the runtime links std: with the `std` feature, and
/// before Rust 1.81 always.
const STD_CFG: &str = "zarnel_std";

/// The cfg set before Rust 1.81 on a target that has no std (bare metal,
/// `target_os = "none"`): the crate is then one compile error.
const NO_STD_TARGET_CFG: &str = "zarnel_no_std_target";

/// The cfg set when `#[diagnostic::do_not_recommend]` is stable (Rust 1.85
/// on), which lets a message without std name the feature.
const DO_NOT_RECOMMEND_CFG: &str = "zarnel_do_not_recommend";

fn main() {
    println!("cargo:rerun-if-changed=build.rs");
    let minor = provide::emit(&[STD_CFG, NO_STD_TARGET_CFG, DO_NOT_RECOMMEND_CFG]);
    let at_least = |version: u32| matches!(minor, Some(minor) if minor >= version);
    if at_least(81) {
        if env::var_os("CARGO_FEATURE_STD").is_some() {
            println!("cargo:rustc-cfg={}", STD_CFG);
        }
    } else if env::var("CARGO_CFG_TARGET_OS").map_or(false, |os| os == "none") {
        println!("cargo:rustc-cfg={}", NO_STD_TARGET_CFG);
    } else {
        println!("cargo:rustc-cfg={}", STD_CFG);
    }
    if at_least(85) {
        println!("cargo:rustc-cfg={}", DO_NOT_RECOMMEND_CFG);
    }
}
