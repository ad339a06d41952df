#!/usr/bin/env bash
# A cross build (--target aarch64) of a crate that uses zarnel, with a
# target C++ compiler set the ways users set one: the derive runs inside
# rustc on this machine, so its engine must be built by the host compiler.
# No Rust standard library for the target is installed, so the build goes
# as far as that allows (`--keep-going`): the proc macro is built and
# linked, and its objects must be this machine's.
#
# Usage: cross_host_compiler.sh SOURCE_DIR WORK_DIR    Exit 77: skipped.
set -euo pipefail
src=$1; work=$2
target=aarch64-unknown-linux-gnu
. "$(dirname "$0")/common.sh"
need_tools cross_host_compiler "g++-aarch64-linux-gnu binutils" aarch64-linux-gnu-g++ cargo readelf
rm -rf "$work"; mkdir -p "$work"
user_crate "$work/user" cross-user "$src"
cat > "$work/user/src/lib.rs" <<'RS'
#[derive(zarnel::Error, Debug)]
#[error("cross {0}")]
pub struct Cross(pub u8);
RS
cp "$src/Cargo.lock" "$work/user/Cargo.lock" 2>/dev/null || true
# Each way of naming the target's compiler, against the host's.
status=0
for setting in "CXX=aarch64-linux-gnu-g++ HOST_CXX=g++" \
               "CXX_aarch64_unknown_linux_gnu=aarch64-linux-gnu-g++" \
               "TARGET_CXX=aarch64-linux-gnu-g++ CXX_aarch64-unknown-linux-gnu=aarch64-linux-gnu-g++"; do
  rm -rf "$work/target"
  # shellcheck disable=SC2086
  env $setting CARGO_TARGET_DIR="$work/target" cargo build --offline --keep-going --target $target \
    --manifest-path "$work/user/Cargo.toml" >"$work/log" 2>&1 || true
  objects=$(find "$work/target/debug/build" -path '*zarnel-derive-*/out/*' -name '*.o')
  macro=$(find "$work/target/debug/deps" -name 'libzarnel_derive-*.so' | head -1)
  machines=$(for o in $objects; do readelf -h "$o" | sed -n 's/ *Machine: *//p'; done | sort -u)
  if [ -z "$macro" ] || [ "$machines" != "Advanced Micro Devices X86-64" ]; then
    echo "cross_host_compiler: $setting: FAILED: proc macro ${macro:-not linked}, engine objects for: ${machines:-none}"
    sed -n '1,40p' "$work/log"
    status=1
  elif ! grep -q "can't find crate for \`\(core\|std\)\`" "$work/log"; then
    # Something other than the missing target library stopped the build.
    echo "cross_host_compiler: $setting: FAILED: unexpected build output"
    sed -n '1,40p' "$work/log"
    status=1
  else
    echo "cross_host_compiler: $setting: ok (proc macro linked, engine built for the host)"
  fi
done
exit $status
