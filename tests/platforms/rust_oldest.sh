#!/usr/bin/env bash
# The Rust workspace's tests with the oldest Rust the crates declare
# (rust-version), as Debian packages it: /usr/bin/rustc and /usr/bin/cargo,
# beside rustup's toolchain earlier on PATH.
#
# Usage: rust_oldest.sh SOURCE_DIR WORK_DIR    Exit 77: skipped.
set -euo pipefail
src=$1; work=$2
rustc=/usr/bin/rustc; cargo=/usr/bin/cargo
if [ ! -x "$rustc" ] || [ ! -x "$cargo" ]; then
  echo "rust_oldest: skipped: Debian's rustc and cargo are not installed (apt-get install rustc cargo)"
  exit 77
fi
declared=$(sed -n 's/^rust-version = "\(.*\)"/\1/p' "$src/rust/zarnel/Cargo.toml")
have=$("$rustc" --version | awk '{print $2}')
echo "rust_oldest: rustc $have ($rustc), crates declare rust-version $declared"
case "$have" in
  "$declared" | "$declared".*) ;;
  *) echo "rust_oldest: note: $rustc is $have, not the declared $declared" ;;
esac
# The lexer corpus test compares with zarnel-expand when given one.
RUSTC=$rustc RUSTDOC=/usr/bin/rustdoc CARGO_TARGET_DIR=$work/target \
  "$cargo" test --offline --workspace --manifest-path "$src/Cargo.toml"
