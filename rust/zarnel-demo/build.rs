//! Turns on the backtrace examples where `Error::provide` is available
//! (nightly, or RUSTC_BOOTSTRAP=1): the check the zarnel crate makes, with
//! its own file.

#[allow(dead_code)]
#[path = "../zarnel-derive/build/provide.rs"]
mod provide;

fn main() {
    println!("cargo:rerun-if-changed=build.rs");
    println!("cargo:rerun-if-changed=../zarnel-derive/build/provide.rs");
    println!("cargo:rerun-if-env-changed=RUSTC_BOOTSTRAP");
    let minor = provide::rustc_release().as_deref().and_then(provide::minor_version);
    provide::declare_cfgs(minor, &["demo_backtrace"]);
    if provide::provide_compiles() {
        println!("cargo:rustc-cfg=demo_backtrace");
    }
}
