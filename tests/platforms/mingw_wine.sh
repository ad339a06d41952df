#!/usr/bin/env bash
# The engine and zarnel-expand cross-built for Windows with MinGW-w64 g++,
# and the golden expansions and command-line cases run under wine: no
# POSIX-only calls, Windows paths, and the same output from CRLF input.
# Then the cargo package rust/zarnel-expand for x86_64-pc-windows-gnu
# (Debian's rustc and its Windows standard library): its build script
# compiles the C++ with the derive's build driver and the target's compiler
# by its default name, and links MinGW's C++ runtime statically; the golden
# expansions run through it under wine, without MinGW's DLLs.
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
  (cd "$crlf" && wine "$tool" --plain --provide --paths=core --message-format=short --color=never "$name.rs" \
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
RUSTC=/usr/bin/rustc CARGO_TARGET_DIR=$work/target-expand /usr/bin/cargo build --offline \
  --target x86_64-pc-windows-gnu --manifest-path "$src/Cargo.toml" -p zarnel-expand
exe=$work/target-expand/x86_64-pc-windows-gnu/debug/zarnel-expand.exe
failed=0
# The C++ runtime is linked in: the program runs with no MinGW DLL on the
# PATH (none is given to wine here).
dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/.*DLL Name: //p' | tr '\n' ' ')
if echo "$dlls" | grep -Eiq 'libstdc\+\+|libgcc_s|libwinpthread'; then
  echo "mingw_wine: the cargo-built zarnel-expand.exe needs MinGW's runtime DLLs: $dlls"; failed=1
fi
for case in "$src"/tests/expand/*.rs; do
  cmake -DTOOL="$exe" -DEMULATOR="$(command -v wine)" -DCASE="$(basename "$case" .rs)" \
    -DDIR="$src/tests/expand" -DOUT="$work/rust-golden" -P "$src/tests/expand/run_case.cmake" || failed=1
done
if [ $failed = 0 ]; then
  echo "mingw_wine: the cargo-built zarnel-expand for Windows passes the golden expansions: ok"
else
  echo "mingw_wine: the cargo-built zarnel-expand for Windows: FAILED"; status=1
fi
exit $status
