#!/usr/bin/env bash
# The bridge's own cost inside rustc: builds the N-type crate of the compile
# baselines against an instrumented scratch copy of the checkout (see
# bridge_patch.py), rebuilds it RUNS times with every derive logging its
# encode, engine and decode times, and writes WORK/bridge.tsv.
#
# Usage: bench/bridge.sh CHECKOUT BASELINES WORK     Env: RUNS (3), N (2000), JOBS
set -euo pipefail
checkout=$(cd "$1" && pwd); base=$(cd "$2" && pwd); work=$3
RUNS=${RUNS:-3}; N=${N:-2000}
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work"; mkdir -p "$work/checkout"
# core/ and src/ beside rust/, as in the repository: the bridge's engine/
# links point there.
cp -r "$checkout/core" "$checkout/src" "$work/checkout/"
tar -C "$checkout" --exclude=target -cf - rust | tar -C "$work/checkout" -xf -
python3 "$here/bridge_patch.py" "$work/checkout/rust/zarnel-derive/src/lib.rs"
python3 "$base/compile/gen_crates.py" "$work/crates" --n "$N" --checkout "$work/checkout" >/dev/null
d=$work/crates/zarnel-$N
build() {
  (cd "$base" && CARGO_TARGET_DIR="$d/target" cargo build --offline ${JOBS:+-j "$JOBS"} \
     --manifest-path "$d/Cargo.toml") >"$d/build.log" 2>&1 \
    || { echo "bridge.sh: build failed, see $d/build.log" >&2; tail -20 "$d/build.log" >&2; exit 1; }
}
build
printf 'run\tencode_ns\tdecode_ns\ttotal_ns\tin_groups\tin_idents\tin_puncts\tin_literals\tout_groups\tout_idents\tout_puncts\tout_literals\n' > "$work/bridge.tsv"
for run in $(seq "$RUNS"); do
  rm -f "$work/log"
  touch "$d/src/lib.rs"
  ZARNEL_BRIDGE_LOG=$work/log build
  sed "s/^/$run\t/" "$work/log" >> "$work/bridge.tsv"
done
rm -rf "$d/target"
echo "bridge.sh: $(($(wc -l < "$work/bridge.tsv") - 1)) derives logged in $work/bridge.tsv" >&2
