#!/usr/bin/env bash
# Cold builds (empty target dir) of rust/zarnel with its engine, against the
# syn stack with `full`: each an otherwise empty crate with the one
# dependency, built back to back in alternating order, on all cores and on 2
# cores (taskset -c 0,1 and -j 2). Writes WORK/cold.tsv (cores crate run ms).
#
# Usage: bench/coldbuild.sh CHECKOUT BASELINES WORK    Env: RUNS (5)
set -euo pipefail
checkout=$(cd "$1" && pwd); base=$(cd "$2" && pwd); work=$3
RUNS=${RUNS:-5}
rm -rf "$work"; mkdir -p "$work"
# synstack-full exactly as the compile baselines make it.
python3 "$base/compile/gen_crates.py" "$work" --n >/dev/null
rm -rf "$work"/synstack-derive "$work"/synstack-full-extra
mkdir -p "$work/zarnelstack/src"
cat > "$work/zarnelstack/Cargo.toml" <<TOML
[package]
name = "perf-zarnelstack"
version = "0.0.0"
edition = "2021"
publish = false

[dependencies]
zarnel = { path = "$checkout/rust/zarnel" }

[workspace]
TOML
: > "$work/zarnelstack/src/lib.rs"
crates="zarnelstack synstack-full"
for c in $crates; do
  (cd "$base" && cargo generate-lockfile --offline --manifest-path "$work/$c/Cargo.toml") 2>/dev/null
done
all=$(nproc)
printf 'cores\tcrate\trun\tms\n' > "$work/cold.tsv"
for run in $(seq "$RUNS"); do
  order=$crates
  [ $((run % 2)) = 0 ] && order=$(echo "$crates" | tr ' ' '\n' | tac | tr '\n' ' ')
  for cores in "$all" 2; do
    for c in $order; do
      d=$work/$c; rm -rf "$d/target"
      pin=(); [ "$cores" = "$all" ] || pin=(taskset -c 0,1)
      t0=$(date +%s%N)
      (cd "$base" && CARGO_TARGET_DIR="$d/target" "${pin[@]}" cargo build --offline -j "$cores" \
         --manifest-path "$d/Cargo.toml") >"$d/build.log" 2>&1 \
        || { echo "coldbuild.sh: $c failed, see $d/build.log" >&2; exit 1; }
      t1=$(date +%s%N)
      printf '%s\t%s\t%s\t%s\n' "$cores" "$c" "$run" $(( (t1 - t0) / 1000000 )) >> "$work/cold.tsv"
    done
  done
  echo "coldbuild.sh: run $run/$RUNS done" >&2
done
rm -rf "$work"/*/target
