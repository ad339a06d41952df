#!/usr/bin/env bash
# CPU seconds (user + sys) of compiling the C++ engine, summed over the
# units the bridge's build script splits it into when cargo gives it 1, 2 or
# 4 jobs. The build script runs as cargo runs it (a cold build of
# zarnel-derive), with CXX set to a wrapper that times each compiler run;
# only runs that compile an object count, not the compiler probes. The
# least of RUNS runs of each split is kept: other load on the machine only
# ever adds time.
#
# Usage: bench/engine_compile.sh [WORK (build/bench/run/compile_cpu)]
# Env: RUNS (3), SPLITS ("1 2 4"), REAL_CXX (g++),
#      LEVELS: optimisation flags to try instead of the build script's own,
#      passed through ZARNEL_CXXFLAGS ("-O0 -O1"; empty: the script's own).
# Writes WORK/engine_compile.tsv: level jobs run unit cpu_s files, one line
# per compiler run; prints the sums per split.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=${1:-$root/build/bench/run/compile_cpu}
RUNS=${RUNS:-3}
SPLITS=${SPLITS:-1 2 4}
REAL_CXX=${REAL_CXX:-g++}
[ -d "$HOME/.cargo/bin" ] && export PATH="$HOME/.cargo/bin:$PATH"
rm -rf "$work"; mkdir -p "$work"

# The wrapper: one line per compile, "cpu_s source".
cat > "$work/cxx" <<'SH'
#!/usr/bin/env bash
times=$(mktemp)
/usr/bin/time -f "%U %S" -o "$times" $ZARNEL_BENCH_REAL_CXX "$@"
rc=$?
compiles=; source=
for a in "$@"; do
  case "$a" in
    -c) compiles=1 ;;
    *.cpp|*.cc|*.cxx) source=$a ;;
  esac
done
if [ -n "$compiles" ] && [ -n "$source" ] && [ $rc = 0 ]; then
  echo "$(awk '{print $1 + $2}' "$times") $source" >> "$ZARNEL_BENCH_LOG"
fi
rm -f "$times"
exit $rc
SH
chmod +x "$work/cxx"

printf 'level\tjobs\trun\tunit\tcpu_s\tfiles\n' > "$work/engine_compile.tsv"
levels=${LEVELS:-}
[ -n "$levels" ] || levels=default
for level in $levels; do
  for jobs in $SPLITS; do
    for run in $(seq "$RUNS"); do
      log=$work/log; : > "$log"
      flags=; [ "$level" = default ] || flags=$level
      rm -rf "$work/target"
      (cd "$root" && CARGO_TARGET_DIR="$work/target" CXX="$work/cxx" ZARNEL_BENCH_REAL_CXX="$REAL_CXX" \
         ZARNEL_BENCH_LOG="$log" ZARNEL_CXXFLAGS="$flags" \
         cargo build --offline -p zarnel-derive -j "$jobs") > "$work/build.log" 2>&1 \
        || { echo "engine_compile.sh: the build failed, see $work/build.log" >&2; exit 1; }
      unit=0
      while read -r cpu source; do
        unit=$((unit + 1))
        # A unity file lists its sources as includes; a lone source is one.
        files=$(grep -c '^#include "' "$source" 2>/dev/null || true)
        case "$source" in */core/*|*/src/*) files=1 ;; esac
        printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$level" "$jobs" "$run" "$unit" "$cpu" "$files" \
          >> "$work/engine_compile.tsv"
      done < "$log"
    done
  done
done
rm -rf "$work/target"

python3 - "$work/engine_compile.tsv" <<'PY'
import csv, sys
from collections import defaultdict
runs = defaultdict(lambda: defaultdict(list))
for r in csv.DictReader(open(sys.argv[1]), delimiter="\t"):
    runs[(r["level"], int(r["jobs"]))][r["run"]].append(float(r["cpu_s"]))
print("engine compile CPU seconds (g++), least of the runs; target <= 3 s")
for (level, jobs), by_run in sorted(runs.items()):
    best = min(by_run.values(), key=sum)
    print("  %-8s %d job(s): %5.2f s in %d unit(s) (%s)" % (
        level, jobs, sum(best), len(best), ", ".join("%.2f" % c for c in best)))
PY
