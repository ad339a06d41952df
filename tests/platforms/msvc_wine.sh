#!/usr/bin/env bash
# The build driver finding MSVC outside a developer prompt, run whole under
# wine against fake installations: the driver built for Windows (Debian's
# rustc for x86_64-pc-windows-gnu, as the test program cxx-build) builds a
# library for x86_64-pc-windows-msvc, where cl.exe, lib.exe and vswhere.exe
# are MinGW programs (msvc_fake_tool.c) that record the command lines and
# the INCLUDE, LIB and PATH they got. Checked: vswhere's installation in a
# folder of its own, the standard folders without vswhere, the Windows SDK
# in its standard folder and where only the registry names it (wine's
# reg.exe), the user's INCLUDE kept after the folders found, a developer
# prompt's environment left alone, and the message when nothing is there.
# No real MSVC runs: whether its cl.exe compiles the engine with what the
# driver sets is not tested here.
#
# Usage: msvc_wine.sh SOURCE_DIR WORK_DIR    Exit 77: skipped.
set -euo pipefail
src=$1; work=$2
. "$src/tests/platforms/common.sh"
need_tools msvc_wine "g++-mingw-w64-x86-64 wine64" x86_64-w64-mingw32-gcc wine
if [ ! -x /usr/bin/rustc ] || [ ! -d /usr/lib/rustlib/x86_64-pc-windows-gnu ]; then
  echo "msvc_wine: skipped: Debian's Rust for Windows is not installed (apt-get install rustc libstd-rust-dev-windows)"
  exit 77
fi
rm -rf "$work"; mkdir -p "$work"
export WINEPREFIX=$work/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

# Z:\ is / under wine.
win() { local p=${1//\//\\}; printf 'Z:%s' "$p"; }

# Without a warning: the driver's Windows-only code is built nowhere else.
/usr/bin/rustc --edition 2021 --target x86_64-pc-windows-gnu -D warnings \
  "$src/rust/zarnel-tests/src/bin/cxx-build.rs" -o "$work/cxx-build.exe"
x86_64-w64-mingw32-gcc -O1 -o "$work/fake.exe" "$src/tests/platforms/msvc_fake_tool.c"
x86_64-w64-mingw32-gcc -O1 -DVSWHERE -o "$work/vswhere.exe" "$src/tests/platforms/msvc_fake_tool.c"
# Sets up the prefix once, before the cases.
wine "$work/fake.exe" >/dev/null 2>&1
drive=$WINEPREFIX/drive_c
pf86="$drive/Program Files (x86)"; pf="$drive/Program Files"

# tools DIR VERSION: MSVC tools VERSION in the installation DIR, x64-hosted
# for x64, and the version file naming them.
tools() {
  local base="$1/VC/Tools/MSVC/$2"
  mkdir -p "$base/include" "$base/lib/x64" "$base/bin/Hostx64/x64" "$1/VC/Auxiliary/Build"
  cp "$work/fake.exe" "$base/bin/Hostx64/x64/cl.exe"
  cp "$work/fake.exe" "$base/bin/Hostx64/x64/lib.exe"
  printf '%s\r\n' "$2" > "$1/VC/Auxiliary/Build/Microsoft.VCToolsVersion.default.txt"
}
# sdk KITS VERSION...: Windows SDKs with the x64 libraries.
sdk() {
  local kits=$1 v; shift
  for v in "$@"; do
    mkdir -p "$kits/Include/$v/ucrt" "$kits/Include/$v/um" "$kits/Include/$v/shared" "$kits/Lib/$v/ucrt/x64" "$kits/Lib/$v/um/x64"
  done
}

mkdir -p "$work/sources"
echo 'int f() { return 1; }' > "$work/sources/a.cpp"
echo 'int g() { return 2; }' > "$work/sources/b.cpp"
failed=0
# run CASE [VAR=VALUE...]: the driver as a build script, with the record
# and its output under $work/CASE.
run() {
  local case=$1; shift
  local out=$work/$case
  rm -rf "$out"; mkdir -p "$out/out"
  status=0
  env -u CXX -u HOST_CXX -u AR -u CXXFLAGS -u INCLUDE -u LIB -u VCINSTALLDIR -u CARGO_MAKEFLAGS -u MAKEFLAGS \
    HOST=x86_64-pc-windows-msvc TARGET=x86_64-pc-windows-msvc NUM_JOBS=2 CARGO_PKG_NAME=zarnel-derive \
    OUT_DIR="$(win "$out/out")" FAKE_MSVC_RECORD="$(win "$out/record")" "$@" \
    wine "$work/cxx-build.exe" fx "$(win "$work")" "$(win "$work/sources")" >"$out/stdout" 2>"$out/stderr" || status=$?
  touch "$out/record"
  tr -d '\r' < "$out/record" > "$out/record.txt"
}
# expect CASE WHAT TEXT: a line of the record is TEXT; `expect_start`: a
# line starts with TEXT. Fixed strings.
expect() { check "$1" "$2" "$3" '$0 == t'; }
expect_start() { check "$1" "$2" "$3" 'index($0, t) == 1'; }
check() {
  if ! T=$3 awk 'BEGIN { t = ENVIRON["T"] } '"$4"' { found = 1 } END { exit !found }' "$work/$1/record.txt"; then
    echo "msvc_wine: $1: $2: no line"; echo "    $3"; echo "  in the record:"; sed 's/^/    /' "$work/$1/record.txt"
    failed=1
  fi
}
succeeded() {
  if [ "$status" != 0 ] || [ ! -f "$work/$1/out/fx.lib" ]; then
    echo "msvc_wine: $1: the build failed (status $status)"; cat "$work/$1/stdout" "$work/$1/stderr"
    failed=1
  fi
}

# 1. A plain terminal: vswhere names an installation outside the standard
# folders (and newer tools in them lose); the SDK's standard folder, its
# newest complete version; the user's INCLUDE after the folders found.
custom=$work/custom/VS
tools "$custom" 14.36.32532
tools "$pf/Microsoft Visual Studio/2022/Community" 14.40.33807
mkdir -p "$pf86/Microsoft Visual Studio/Installer"
cp "$work/vswhere.exe" "$pf86/Microsoft Visual Studio/Installer/vswhere.exe"
kits="$pf86/Windows Kits/10"
sdk "$kits" 10.0.19041.0 10.0.22621.0
mkdir -p "$kits/Include/10.0.26100.0/ucrt"
run vswhere FAKE_VSWHERE_OUTPUT="$(printf 'Visual Studio Locator\r\n\r\n%s\r\n' "$(win "$custom")")" INCLUDE='Z:\mine\include'
succeeded vswhere
cl="$(win "$custom")\\VC\\Tools\\MSVC\\14.36.32532"
k='C:\Program Files (x86)\Windows Kits\10'
expect vswhere "vswhere asked for the C++ tools" '"C:\Program Files (x86)\Microsoft Visual Studio\Installer\vswhere.exe" -latest -products * -requires Microsoft.VisualStudio.Component.VC.Tools.x86.x64 -property installationPath -nologo'
expect_start vswhere "cl.exe by its path" "\"$cl\\bin\\Hostx64\\x64\\cl.exe\" /nologo /std:c++20 /Zc:__cplusplus /permissive- /EHsc /utf-8 /MD /O1 /DNDEBUG /w /c /I$(win "$work") /GL- /Fo"
expect vswhere "INCLUDE: MSVC's, the SDK's, the user's" "INCLUDE=$cl\\include;$k\\Include\\10.0.22621.0\\ucrt;$k\\Include\\10.0.22621.0\\um;$k\\Include\\10.0.22621.0\\shared;Z:\\mine\\include"
expect vswhere "LIB" "LIB=$cl\\lib\\x64;$k\\Lib\\10.0.22621.0\\ucrt\\x64;$k\\Lib\\10.0.22621.0\\um\\x64"
expect_start vswhere "PATH: the compiler's folder first" "PATH=$cl\\bin\\Hostx64\\x64;C:\\windows\\system32;"
expect_start vswhere "lib.exe by its path" "\"$cl\\bin\\Hostx64\\x64\\lib.exe\" /nologo /OUT:"
if ! grep -qF "msvc: no developer prompt; using $cl\\bin\\Hostx64\\x64\\cl.exe (MSVC 14.36.32532 in $(win "$custom")) and the Windows SDK 10.0.22621.0" "$work/vswhere/stdout"; then
  echo "msvc_wine: vswhere: the build does not say what it found"; cat "$work/vswhere/stdout"; failed=1
fi

# 2. No vswhere: the standard folders; no SDK in its standard folder, the
# one the registry names.
rm "$pf86/Microsoft Visual Studio/Installer/vswhere.exe"
rm -rf "$kits"
elsewhere=$work/kits
sdk "$elsewhere" 10.0.20348.0
wine reg add 'HKLM\SOFTWARE\Microsoft\Windows Kits\Installed Roots' /v KitsRoot10 /t REG_SZ /d "$(win "$elsewhere")\\" /reg:32 /f >/dev/null
run folders
succeeded folders
vs='C:\Program Files\Microsoft Visual Studio\2022\Community\VC\Tools\MSVC\14.40.33807'
e="$(win "$elsewhere")\\"
expect folders "INCLUDE: the registry's SDK" "INCLUDE=$vs\\include;${e}Include\\10.0.20348.0\\ucrt;${e}Include\\10.0.20348.0\\um;${e}Include\\10.0.20348.0\\shared"
expect folders "LIB" "LIB=$vs\\lib\\x64;${e}Lib\\10.0.20348.0\\ucrt\\x64;${e}Lib\\10.0.20348.0\\um\\x64"
expect_start folders "cl.exe from the standard folder" "\"$vs\\bin\\Hostx64\\x64\\cl.exe\" /nologo"

# 3. A developer prompt: its cl.exe from PATH and its environment, as they are.
prompt=$work/prompt-bin
mkdir -p "$prompt"
cp "$work/fake.exe" "$prompt/cl.exe"; cp "$work/fake.exe" "$prompt/lib.exe"
run prompt VCINSTALLDIR='C:\VS\VC\' WINEPATH="$(win "$prompt")" INCLUDE='Z:\prompt\include' LIB='Z:\prompt\lib'
succeeded prompt
expect prompt "INCLUDE as the prompt set it" 'INCLUDE=Z:\prompt\include'
expect prompt "LIB as the prompt set it" 'LIB=Z:\prompt\lib'
expect_start prompt "cl.exe by its name" '"cl.exe" /nologo'
expect_start prompt "lib.exe by its name" '"lib.exe" /nologo'
if grep -q '^msvc:' "$work/prompt/stdout"; then
  echo "msvc_wine: prompt: the driver looked for MSVC"; failed=1
fi

# 4. Nothing installed: one message, what was looked for and what to do.
rm -rf "$pf/Microsoft Visual Studio" "$custom"
run nothing
first=$(head -1 "$work/nothing/stderr" | tr -d '\r')
want="error: zarnel-derive needs MSVC's C++ compiler for x86_64-pc-windows-msvc, and there is no developer prompt (VCINSTALLDIR is not set, cl.exe is not on PATH) nor a Visual Studio 2017 or later with the x64 C++ tools (found no C:\\Program Files (x86)\\Microsoft Visual Studio\\Installer\\vswhere.exe, and searched C:\\Program Files\\Microsoft Visual Studio, C:\\Program Files (x86)\\Microsoft Visual Studio): install Visual Studio 2019 16.11 or later, or its Build Tools, with the \"Desktop development with C++\" workload, or set CXX to a C++20 compiler"
if [ "$status" != 1 ] || [ "$first" != "$want" ] || [ -s "$work/nothing/record.txt" ]; then
  echo "msvc_wine: nothing: status $status, first line of stderr:"; echo "    $first"; echo "  wanted"; echo "    $want"; failed=1
fi

if [ $failed = 0 ]; then
  echo "msvc_wine: the driver finds MSVC outside a developer prompt and keeps a prompt's environment: ok"
fi
exit $failed
