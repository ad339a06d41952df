#!/usr/bin/env bash
# Builds the fuzz targets with clang++ and libFuzzer and runs them.
#
#   fuzz/run.sh --short [TARGET...]   every target for 40 s, in parallel (ctest)
#   fuzz/run.sh --long  [TARGET...]   a campaign: 30 min per target, in parallel
#
# Options:
#   --time SECONDS     time per target (default 40 short, 1800 long)
#   --workers N        fuzzing processes per target in --long (default 2)
#   --build-dir DIR    where the clang build goes (default build/fuzz)
#   --work-dir DIR     where new corpus entries, logs and crashes go
#                      (default fuzz/corpus-work; ignored by git)
#   --werror           fail the build on any compiler warning (the tests)
#
# Seeds come from fuzz/corpus/TARGET, which also holds the inputs of fixed
# crashes: every run replays them first. Every input must finish within 1 s
# (-timeout=1: slower is a hang) and 2 GB. Exit status: 0 when no target
# found anything, 1 when one did, 77 when clang++ with libFuzzer is missing.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
mode=""
time=""
workers=2
build_dir="$root/build/fuzz"
work_dir="$here/corpus-work"
werror=OFF
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --short|--long) mode=${1#--} ;;
    --time) time=$2; shift ;;
    --workers) workers=$2; shift ;;
    --build-dir) build_dir=$2; shift ;;
    --work-dir) work_dir=$2; shift ;;
    --werror) werror=ON ;;
    lexer|abi|derive) targets+=("$1") ;;
    *) echo "run.sh: unknown argument: $1" >&2; exit 2 ;;
  esac
  shift
done
if [ -z "$mode" ]; then
  sed -n '2,18p' "$0" | sed 's/^# \{0,1\}//'
  exit 2
fi
[ ${#targets[@]} -gt 0 ] || targets=(lexer abi derive)
if [ -z "$time" ]; then
  if [ "$mode" = short ]; then time=40; else time=1800; fi
fi

skip() {
  echo "run.sh: skipped: $*" >&2
  exit 77
}

# ---- A clang++ that links libFuzzer -------------------------------------
cxx=""
for c in "${CLANGXX:-}" clang++ clang++-18 clang++-17 clang++-16 clang++-15 clang++-14; do
  [ -n "$c" ] && command -v "$c" >/dev/null && { cxx=$(command -v "$c"); break; }
done
[ -n "$cxx" ] || skip "no clang++"
command -v cmake >/dev/null || skip "no cmake"

probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
printf '%s\n' '#include <cstdint>' '#include <cstddef>' \
  'extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }' >"$probe/p.cpp"
"$cxx" -fsanitize=fuzzer,address,undefined "$probe/p.cpp" -o "$probe/p" 2>"$probe/log" ||
  skip "$cxx cannot link libFuzzer (install libclang-rt-dev for it): $(head -c 300 "$probe/log")"

# ---- Build ---------------------------------------------------------------
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  cmake -S "$here" -B "$build_dir" "${generator[@]}" -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZARNEL_WERROR=$werror >"$probe/cmake.log" 2>&1 ||
    { cat "$probe/cmake.log" >&2; exit 1; }
else
  cmake -S "$here" -B "$build_dir" -DZARNEL_WERROR=$werror >"$probe/cmake.log" 2>&1 ||
    { cat "$probe/cmake.log" >&2; exit 1; }
fi
jobs=$(nproc 2>/dev/null || echo 4)
[ "$jobs" -gt 8 ] && jobs=8
cmake --build "$build_dir" -j "$jobs" >"$probe/build.log" 2>&1 ||
  { tail -40 "$probe/build.log" >&2; exit 1; }

# ---- Run -----------------------------------------------------------------
export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
mkdir -p "$work_dir"
# Saved inputs of this run only: the short run starts afresh, a campaign
# keeps its findings apart from earlier ones.
if [ "$mode" = short ]; then
  artifacts="$work_dir/artifacts"
  rm -rf "$artifacts"
else
  artifacts="$work_dir/artifacts-$(date +%Y%m%d-%H%M%S)"
fi
mkdir -p "$artifacts"
pids=()
for t in "${targets[@]}"; do
  mkdir -p "$work_dir/$t"
  args=(-max_total_time="$time" -timeout=1 -rss_limit_mb=2048 -max_len=8192
        -print_final_stats=1 -artifact_prefix="$artifacts/$t-")
  if [ "$mode" = long ]; then
    # Separate processes that share the corpus; a crash is saved and the
    # campaign goes on, so one bug does not hide the next.
    args+=(-fork="$workers" -ignore_crashes=1)
  fi
  echo "run.sh: $t for ${time}s ($mode), log in $work_dir/$t.log"
  # The lexer's seeds are the golden expansion inputs themselves, read in
  # place rather than copied.
  seeds=("$here/corpus/$t")
  mkdir -p "$here/corpus/$t"
  if [ "$t" = lexer ]; then seeds+=("$here/../tests/expand"); fi
  (cd "$work_dir" && exec "$build_dir/${t}_fuzz" "${args[@]}" "$work_dir/$t" "${seeds[@]}") \
    >"$work_dir/$t.log" 2>&1 &
  pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  wait "${pids[$i]}"
  rc=$?
  found=$(ls "$artifacts" 2>/dev/null | grep -c "^$t-" || true)
  # The last status line: `#N DONE cov: ...` alone, `#N: cov: ...` forked.
  summary=$(grep -E '^#[0-9]+:?[[:space:]]' "$work_dir/$t.log" | tail -1)
  if [ $rc -ne 0 ] || [ "$found" -gt 0 ]; then
    status=1
    echo "run.sh: $t FAILED (exit $rc, $found saved inputs in $artifacts):" >&2
    grep -E -m5 -A25 'ERROR|invariant broken|runtime error' "$work_dir/$t.log" | head -60 >&2
  else
    echo "run.sh: $t ok: ${summary:-see log}"
  fi
done
exit $status
