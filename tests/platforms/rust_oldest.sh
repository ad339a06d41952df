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

# Before 1.81 the only Error trait is std's, so the runtime links std
# whatever its features say: without `std` it builds, warning nothing.
status=0
RUSTC=$rustc CARGO_TARGET_DIR=$work/target \
  "$cargo" build --offline --quiet -p zarnel --no-default-features --manifest-path "$src/Cargo.toml" \
  2>"$log" || status=$?
if [ "$status" != 0 ] || grep -q '^\(warning\|error\)' "$log"; then
  cat "$log" >&2
  echo "rust_oldest: FAILED: zarnel without std on $have: expected it to build, warning nothing"
  exit 1
fi
echo "rust_oldest: zarnel without std builds on $have"

# A target without std (target_os = "none") gets one error that says why.
# No such target is installed: the runtime's build script is run as cargo
# would run it for one, and the crate compiled with what it decides.
script=$(ls -t "$work"/target/debug/build/zarnel-*/build-script-build | grep -E '/zarnel-[0-9a-f]{16}/' | head -1)
mkdir -p "$work/no-std-target"
decided=$(env -i PATH="$PATH" RUSTC="$rustc" OUT_DIR="$work/no-std-target" TARGET=x86_64-unknown-none \
            HOST=x86_64-unknown-linux-gnu CARGO_CFG_TARGET_OS=none "$script")
if ! grep -qx 'cargo:rustc-cfg=zarnel_no_std_target' <<<"$decided" \
   || grep -qx 'cargo:rustc-cfg=zarnel_std' <<<"$decided"; then
  echo "rust_oldest: FAILED: for a target without std the build script decides:"
  echo "$decided"
  exit 1
fi
derive=$(ls -t "$work"/target/debug/deps/libzarnel_derive-*.so | head -1)
status=0
"$rustc" --edition=2021 --crate-type=lib --crate-name=zarnel --emit=metadata --cfg zarnel_no_std_target \
  --extern zarnel_derive="$derive" --out-dir "$work/no-std-target" "$src/rust/zarnel/src/lib.rs" \
  2>"$log" || status=$?
errors=$(grep -c '^error' "$log" || true)
# Its error and rustc's "aborting due to previous error".
if [ "$status" = 0 ] || ! grep -q 'needs the standard library before Rust 1.81' "$log" || [ "$errors" != 2 ]; then
  cat "$log" >&2
  echo "rust_oldest: FAILED: zarnel for a target without std on $have: expected its one error ($errors error lines)"
  exit 1
fi
echo "rust_oldest: zarnel for a target without std stops with its one error on $have"
