//! The engine for the target, through the derive's build driver.

use std::path::PathBuf;

#[allow(dead_code)]
#[path = "../../../rust/zarnel-derive/build/cxx.rs"]
mod cxx;

fn main() {
    let root = PathBuf::from(std::env::var_os("CARGO_MANIFEST_DIR").unwrap()).join("../../..");
    cxx::build("zarnel_engine", &root, &[root.join("host"), root.join("src")], cxx::Side::Target);
}
