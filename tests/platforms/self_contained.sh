#!/usr/bin/env bash
# The derive's proc macro needs no C++ runtime library when rustc loads it:
# its shared library lists no libstdc++ or libc++ (Linux: readelf -d), and
# no libstdc++, libgcc or winpthread DLL (MinGW: objdump -p), and exports
# none of the runtime's symbols, for nothing to interpose on them. Each
# toolchain that is installed is checked: g++ with current Rust and with
# Debian's 1.63 (which exports every symbol a proc macro defines unless
# told otherwise), clang with libc++, MinGW g++; g++ and clang asked for
# link-time optimisation; and CXXSTDLIB still links the shared library
# when asked to.
#
# Usage: self_contained.sh SOURCE_DIR WORK_DIR    Exit 77: skipped.
set -euo pipefail
src=$1; work=$2
. "$(dirname "$0")/common.sh"
need_tools self_contained "g++ binutils" cargo c++ readelf nm
rm -rf "$work"; mkdir -p "$work"
user_crate "$work/user" self-contained-user "$src"
cat > "$work/user/src/main.rs" <<'RS'
#[derive(zarnel::Error, Debug)]
pub enum Fault {
    #[error("disk {0} is full")]
    Full(u8),
    #[error(transparent)]
    Io(#[from] std::io::Error),
}

fn main() {
    println!("{}", Fault::Full(3));
}
RS

status=0
fail() { echo "self_contained: $1: FAILED: $2"; status=1; }

# What a shared library must not need, and the symbols it must not export:
# the C++ runtime's (operator new and delete, the exception ABI, std::) and
# the engine's own.
runtime_needed='libstdc\+\+|libc\+\+|libc\+\+abi|libunwind|libgcc_s_seh|libwinpthread'
runtime_symbols=' (_Znw|_Znam|_Zdl|_Zda|__cxa_|__gxx_personality|_ZNSt|_ZSt|_ZTVN10__cxxabiv|zarnel_derive|zarnel_free)'

# One build of the user crate against the derive, and a look at the
# derive's library: `linux_case ID WHAT CARGO SHARED [VAR=VALUE...]`, where
# SHARED is the shared runtime a CXXSTDLIB case wants (else empty) and the
# variables set the compiler.
linux_case() {
  local id=$1 what=$2 cargo=$3 want_shared=$4
  shift 4
  local target=$work/target-$id
  # Each cargo writes the lock file in its own format.
  rm -f "$work/user/Cargo.lock"
  if ! env -u CXX -u HOST_CXX -u CXXFLAGS -u HOST_CXXFLAGS -u CXXSTDLIB -u HOST_CXXSTDLIB "$@" \
       "$cargo" build --offline --manifest-path "$work/user/Cargo.toml" --target-dir "$target" >"$target.log" 2>&1; then
    fail "$what" "the build failed"; sed -n '1,40p' "$target.log"; return
  fi
  local macro
  macro=$(find "$target/debug/deps" -name 'libzarnel_derive-*.so' | head -1)
  local needed
  needed=$(readelf -d "$macro" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ' | sed 's/ $//')
  local run
  run=$("$target/debug/self-contained-user")
  if [ "$run" != "disk 3 is full" ]; then
    fail "$what" "the user crate printed: $run"
  elif [ -n "$want_shared" ]; then
    if echo "$needed" | grep -Eq "$want_shared"; then
      echo "self_contained: $what: ok (needs $needed)"
    else
      fail "$what" "CXXSTDLIB asked for $want_shared, the proc macro needs: $needed"
    fi
  elif echo "$needed" | grep -Eq "$runtime_needed"; then
    fail "$what" "the proc macro needs $needed"
  elif nm -D --defined-only "$macro" | grep -Eq "$runtime_symbols"; then
    fail "$what" "the proc macro exports runtime symbols: $(nm -D --defined-only "$macro" | grep -E "$runtime_symbols" | head -5 | tr '\n' ' ' | sed 's/ $//')"
  else
    echo "self_contained: $what: ok (needs only $needed; exports $(nm -D --defined-only "$macro" | wc -l) symbols; $(stat -c %s "$macro") bytes)"
  fi
}

linux_case gnu "g++, current Rust" cargo ""
linux_case shared "g++, CXXSTDLIB=stdc++" cargo 'libstdc\+\+\.so' CXXSTDLIB=stdc++
# Link-time optimisation in CXXFLAGS, as distributions and CI set it: the
# engine's objects stay machine code, which rustc's linker reads.
linux_case lto "g++, CXXFLAGS=-O2 -flto=auto" cargo "" "CXXFLAGS=-O2 -flto=auto"
if [ -x /usr/bin/cargo ] && [ -x /usr/bin/rustc ]; then
  linux_case oldest "g++, Debian's Rust $(/usr/bin/rustc --version | awk '{print $2}')" /usr/bin/cargo "" RUSTC=/usr/bin/rustc
else
  echo "self_contained: Debian's Rust skipped: not installed (apt-get install rustc cargo)"
fi
if echo '#include <version>' | clang++ -stdlib=libc++ -x c++ -fsyntax-only - 2>/dev/null; then
  linux_case libcxx "clang with libc++" cargo "" CXX=clang++ CXXFLAGS=-stdlib=libc++
  linux_case libcxx_lto "clang with libc++, -flto=thin" cargo "" CXX=clang++ "CXXFLAGS=-stdlib=libc++ -flto=thin"
else
  echo "self_contained: clang with libc++ skipped: not installed (apt-get install clang libc++-14-dev libc++abi-14-dev)"
fi

# MinGW: the proc macro as a Windows rustc would build it. No Windows rustc
# runs here, so the derive's build script (built for this machine) is run
# with the environment cargo gives it on a windows-gnu host, and the crate
# is compiled by Debian's rustc for that target with the directives the
# script printed.
mingw=x86_64-w64-mingw32
if command -v $mingw-g++ >/dev/null && command -v $mingw-objdump >/dev/null && [ -x /usr/bin/rustc ] \
   && [ -d /usr/lib/rustlib/x86_64-pc-windows-gnu ]; then
  script=$(find "$work/target-gnu/debug/build" -name build-script-build -path '*zarnel-derive-*' | head -1)
  out=$work/mingw/out; mkdir -p "$out"
  if ! (cd "$src/rust/zarnel-derive" && env -u CXX -u CXXFLAGS -u CXXSTDLIB HOST=x86_64-pc-windows-gnu TARGET=x86_64-pc-windows-gnu \
        HOST_CXX=$mingw-g++ HOST_AR=$mingw-ar OUT_DIR="$out" CARGO_MANIFEST_DIR="$PWD" CARGO_PKG_NAME=zarnel-derive \
        NUM_JOBS="${JOBS:-4}" RUSTC=/usr/bin/rustc "$script" >"$work/mingw/output" 2>"$work/mingw/stderr"); then
    fail "MinGW" "the build script failed"; cat "$work/mingw/stderr"
  else
    args=()
    while IFS= read -r line; do
      case "$line" in
        cargo:rustc-link-search=*) args+=(-L "${line#*=}") ;;
        cargo:rustc-link-lib=*) args+=(-l "${line#*=}") ;;
        cargo:rustc-link-arg=*) args+=(-C "link-arg=${line#*=}") ;;
        cargo:rustc-cfg=*) args+=(--cfg "${line#*=}") ;;
      esac
    done <"$work/mingw/output"
    dll=$work/mingw/zarnel_derive.dll
    if ! /usr/bin/rustc --edition 2021 --crate-type proc-macro --crate-name zarnel_derive --target x86_64-pc-windows-gnu \
         -C linker=$mingw-gcc "$src/rust/zarnel-derive/src/lib.rs" -o "$dll" "${args[@]}" >"$work/mingw/rustc.log" 2>&1; then
      fail "MinGW" "rustc failed"; sed -n '1,30p' "$work/mingw/rustc.log"
    else
      dlls=$($mingw-objdump -p "$dll" | sed -n 's/.*DLL Name: //p' | tr '\n' ' ' | sed 's/ $//')
      exports=$($mingw-objdump -p "$dll" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p')
      if echo "$dlls" | grep -Eiq "$runtime_needed"; then
        fail "MinGW" "the proc macro's DLL needs $dlls"
      elif echo "$exports" | grep -Eq "$runtime_symbols"; then
        fail "MinGW" "the DLL exports runtime symbols: $(echo "$exports" | grep -E "$runtime_symbols" | head -5 | tr '\n' ' ' | sed 's/ $//')"
      else
        echo "self_contained: MinGW: ok (the DLL needs only $dlls)"
      fi
    fi
  fi
else
  echo "self_contained: MinGW skipped: not installed (apt-get install g++-mingw-w64-x86-64 rustc libstd-rust-dev-windows)"
fi
exit $status
