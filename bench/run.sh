#!/usr/bin/env bash
# Every benchmark of zarnel, in sequence, with the baselines measured in the
# same run, then one summary table (metric, zarnel, baseline, ratio, target,
# result). `./dev bench` runs this.
#
#   bench/run.sh [--quick | --rustc | --cold]
#     --quick   the engine and syn-parse only: skips the compile benchmarks
#               (cold builds, rustc expansion, warm rebuilds, the bridge),
#               which take tens of minutes.
#     --rustc   the compile benchmarks only.
#     --cold    the cold builds only: zarnel against the peers, the time
#               until the user crate starts (about ten minutes).
#   Each part replaces only its own results in WORK, so a --rustc run and a
#   later --quick run summarise together.
# Env: RUNS (compile/cold runs, 5), BRIDGE_RUNS (3), PEERS (set: the compile
#      benchmark also builds the peer derives, err-derive, derive_more and
#      snafu, which need their Debian packages), BENCH_JOBS (cores for
#      building the benchmarks themselves, 6), BASELINES (default:
#      ../shared/baselines beside the checkout), WORK (build/bench/run).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
quick=
rustc_only=
cold_only=
for a in "$@"; do
  case "$a" in
    --quick) quick=1 ;;
    --rustc) rustc_only=1 ;;
    --cold) cold_only=1; rustc_only=1 ;;
    *) echo "usage: bench/run.sh [--quick | --rustc | --cold]" >&2; exit 2 ;;
  esac
done
if [ -n "$quick" ] && [ -n "$rustc_only" ]; then
  echo "bench/run.sh: --quick excludes --rustc and --cold" >&2
  exit 2
fi
[ -d "$HOME/.cargo/bin" ] && export PATH="$HOME/.cargo/bin:$PATH"
jobs=${BENCH_JOBS:-6}
work=${WORK:-$root/build/bench/run}
src=${BASELINES:-$root/../shared/baselines}

# The baselines use Debian's packaged syn stack through a directory registry.
missing=()
for p in librust-syn-dev librust-quote-dev librust-proc-macro2-dev librust-derive-more-dev librust-snafu-dev \
         librust-err-derive-dev libbenchmark-dev cmake ninja-build g++ python3 valgrind; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "bench: missing packages: ${missing[*]} (install them with apt-get as root)" >&2
    exit 2
  fi
  echo "bench: installing ${missing[*]}" >&2
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
fi
[ -d "$src" ] || { echo "bench: no baselines at $src (set BASELINES)" >&2; exit 2; }

mkdir -p "$work"
rm -rf "$work/baselines"
cp -r "$src" "$work/baselines"   # the shared folder is read-only
chmod -R u+w "$work/baselines"
base=$work/baselines
corpus=$root/build/bench/corpus
python3 "$base/corpus/gen.py" "$corpus" >&2

load() { cut -d' ' -f1-3 /proc/loadavg; }
# What a part ran on, beside its results (a --rustc and a --quick run may
# come from different moments, or checkouts).
machine() {  # PART
  {
    echo "$1: $(nproc) cores, $(lscpu | sed -n 's/^Model name: *//p'), $(free -g | awk '/^Mem:/{print $2}') GiB;" \
         "$(g++ --version | head -1); $(rustc -V); checkout $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo '?');" \
         "load average at start $(load)"
  } > "$work/machine-$1.txt"
}
step() { echo "== bench: $* (load $(load))" >&2; }

if [ -z "$rustc_only" ]; then
  machine engine
  step "building the engine benchmark"
  cmake --preset bench >/dev/null
  cmake --build --preset bench --target bench-engine -- -j "$jobs" >/dev/null

  step "engine"
  "$root/build/bench/bench-engine" --corpus "$corpus" \
    --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    --benchmark_min_time=0.2 --benchmark_color=false \
    --benchmark_out="$work/engine.json" --benchmark_out_format=json > "$work/engine.txt"
  sed -n '/== zarnel engine report ==/,$p' "$work/engine.txt" | grep -v -E '^(CORPUS|LEX|GROWTH) ' >&2

  step "engine growth in instructions (callgrind)"
  bash "$root/bench/growth_instructions.sh" "$work/growth_instructions.tsv" >&2

  step "syn-parse baseline (optimised)"
  OUT=$corpus CARGO_TARGET_DIR=$work/syn-parse-target CARGO_BUILD_JOBS=$jobs \
    bash "$base/syn-parse/run.sh" release > "$work/synparse.txt"
  cat "$work/synparse.txt" >&2
  echo "engine: load average at end $(load)" >> "$work/machine-engine.txt"
fi

if [ -z "$quick" ]; then
  machine rustc
  rm -rf "$work/cold"
  # Builds of the derive inside rustc: these want all cores (cold builds).
  step "cold builds: zarnel against derive_more, snafu and err-derive, with and without syn in the graph"
  RUNS=${RUNS:-5} bash "$root/bench/coldbuild.sh" "$root" "$base" "$work/cold"
fi

if [ -z "$quick" ] && [ -z "$cold_only" ]; then
  rm -rf "$work/compile" "$work/compile_cpu" "$work/bridge" "$work/instructions"
  step "the engine's compile CPU, per split into units (1, 2, 4 jobs)"
  RUNS=${RUNS:-5} bash "$root/bench/engine_compile.sh" "$work/compile_cpu"
  step "compile baselines, N = 2000 (handwritten, synnoop, walknoop, zarnel)"
  mkdir -p "$work/compile"
  variants="handwritten synnoop walknoop zarnel"
  [ -n "${PEERS:-}" ] && variants="$variants errderive derivemore snafu"
  NS=2000 SYN_SETS=full RUNS=${RUNS:-5} WORK=$work/compile VARIANTS=$variants \
    bash "$base/compile/measure.sh" "$root" > "$work/compile.txt"
  cat "$work/compile.txt" >&2
  step "the bridge inside rustc"
  RUNS=${BRIDGE_RUNS:-3} JOBS=$jobs bash "$root/bench/bridge.sh" "$root" "$base" "$work/bridge"
  step "instructions inside rustc's derive expansion (callgrind)"
  JOBS=$jobs bash "$root/bench/rustc_instructions.sh" "$root" "$base" "$work/instructions"
  echo "rustc: load average at end $(load)" >> "$work/machine-rustc.txt"
fi

step "summary"
python3 "$root/bench/summary.py" "$work" | tee "$work/summary.md"
