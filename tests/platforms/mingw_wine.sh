#!/usr/bin/env bash
# The engine and zarnel-expand cross-built for Windows with MinGW-w64 g++,
# and the golden expansions and command-line cases run under wine: no
# POSIX-only calls, Windows paths, and the same output from CRLF input.
# Then a Rust program for x86_64-pc-windows-gnu (Debian's rustc and its
# Windows standard library) that links the engine through the build driver,
# with the target's compiler found by its default name, run under wine.
#
# Usage: mingw_wine.sh SOURCE_DIR WORK_DIR    Exit 77: skipped.
set -euo pipefail
src=$1; work=$2
for tool in x86_64-w64-mingw32-g++-posix wine; do
  if ! command -v "$tool" >/dev/null; then
    echo "mingw_wine: skipped: $tool is not installed (apt-get install g++-mingw-w64-x86-64 wine64)"
    exit 77
  fi
done
export WINEPREFIX=$work/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cmake -S "$src" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_TOOLCHAIN_FILE="$src/tests/platforms/mingw.cmake" \
  -DZARNEL_GTEST_FROM_SOURCE=ON -DZARNEL_RUST_TESTS=OFF -DZARNEL_PLATFORM_TESTS=OFF >/dev/null
cmake --build "$work/build" -j "${JOBS:-4}" --target zarnel-expand
tool=$work/build/zarnel-expand.exe
# Wine sets up its prefix on first use; cases started at once would race.
wine "$tool" --version

# CRLF line ends: the same expansion and diagnostics as the LF original.
crlf=$work/crlf; rm -rf "$crlf"; mkdir -p "$crlf"
status=0
for case in "$src"/tests/expand/*.rs; do
  name=$(basename "$case" .rs)
  sed 's/$/\r/' "$case" > "$crlf/$name.rs"
  (cd "$crlf" && wine "$tool" --plain --message-format=short --color=never "$name.rs" \
     >"$name.out" 2>"$name.err") || true
  if ! cmp -s "$crlf/$name.out" "$src/tests/expand/$name.expected"; then
    echo "mingw_wine: $name with CRLF line ends: stdout differs"; status=1
  fi
  want=$src/tests/expand/$name.stderr; [ -f "$want" ] || want=/dev/null
  if ! cmp -s "$crlf/$name.err" "$want"; then
    echo "mingw_wine: $name with CRLF line ends: stderr differs"; status=1
  fi
done
ctest --test-dir "$work/build" -j "${JOBS:-4}" --output-on-failure -R '^zarnel_expand\.' || status=1

if [ ! -x /usr/bin/cargo ] || [ ! -d /usr/lib/rustlib/x86_64-pc-windows-gnu ]; then
  echo "mingw_wine: the Rust part skipped: Debian's Rust for Windows is not installed (apt-get install rustc cargo libstd-rust-dev-windows)"
  exit $status
fi
RUSTC=/usr/bin/rustc CARGO_TARGET_DIR=$work/target-lib /usr/bin/cargo build --offline --target x86_64-pc-windows-gnu \
  --manifest-path "$src/tests/platforms/target_lib/Cargo.toml"
# The MinGW runtime DLLs the program links (libstdc++, libgcc).
runtime=$(dirname "$(x86_64-w64-mingw32-g++ -print-file-name=libstdc++-6.dll)")
if WINEPATH=$(winepath -w "$runtime") wine "$work/target-lib/x86_64-pc-windows-gnu/debug/zarnel-target-lib.exe"; then
  echo "mingw_wine: a Rust program for Windows links and runs the engine: ok"
else
  echo "mingw_wine: the Rust program for Windows: FAILED"; status=1
fi
exit $status
