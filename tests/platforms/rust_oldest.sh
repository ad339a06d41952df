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
mkdir -p "$work"
# Any warning fails the test: the build scripts print nothing this cargo
# does not read (check-cfg declarations only from 1.80 on).
log=$work/cargo-test.log
status=0
RUSTC=$rustc RUSTDOC=/usr/bin/rustdoc CARGO_TARGET_DIR=$work/target \
  "$cargo" test --offline --workspace --manifest-path "$src/Cargo.toml" 2>"$log" || status=$?
cat "$log" >&2
[ "$status" = 0 ] || exit "$status"
if grep -n '^warning' "$log"; then
  echo "rust_oldest: FAILED: the build warns (the lines above)"
  exit 1
fi

# This cargo driving a current rustc (rustup's, earlier on PATH): cargo's
# version decides whether it reads check-cfg lines, not rustc's, so every
# build script prints none and the build does not warn.
current=$(command -v rustc || true)
current_minor=$("${current:-$rustc}" --version | awk '{print $2}' | cut -d. -f2)
if [ -n "$current" ] && [ "$current_minor" -ge 80 ]; then
  status=0
  RUSTC=$current CARGO_TARGET_DIR=$work/target-current \
    "$cargo" build --offline -p zarnel -p zarnel-demo --manifest-path "$src/Cargo.toml" 2>"$log" || status=$?
  if [ "$status" != 0 ] || grep -n '^warning' "$log"; then
    cat "$log" >&2
    echo "rust_oldest: FAILED: $cargo with $current ($("$current" --version)) fails or warns"
    exit 1
  fi
  echo "rust_oldest: $cargo with $("$current" --version) builds without a warning"
else
  echo "rust_oldest: $cargo with a current rustc skipped: no rustc 1.80 or later on PATH"
fi

# Without std the runtime needs core::error::Error (1.81): one error that
# says so, and nothing else.
status=0
RUSTC=$rustc CARGO_TARGET_DIR=$work/target \
  "$cargo" build --offline --quiet -p zarnel --no-default-features --manifest-path "$src/Cargo.toml" \
  2>"$log" || status=$?
# Its error and cargo's "could not compile".
errors=$(grep -c '^error' "$log" || true)
if [ "$status" = 0 ] || ! grep -q 'needs Rust 1.81 or later' "$log" || [ "$errors" != 2 ]; then
  cat "$log" >&2
  echo "rust_oldest: FAILED: zarnel without std on $have: expected its one error naming Rust 1.81 ($errors error lines)"
  exit 1
fi
echo "rust_oldest: zarnel without std stops with its one error on $have"
