#!/usr/bin/env bash
# How long rustc spends in #[derive(Error)]: compiles a generated crate of N
# error types twice, once with the derive and once with the derive's output
# written out by hand (the same impls, from zarnel-expand), and prints both
# times; their difference is the cost of the macro: the bridge's conversions,
# the calls across the proc-macro interface and the engine.
#
#   rust/bench/derive_time.sh [N]        (default 2000; needs a release build
#                                          of tools/zarnel-expand: ./dev expand)
set -euo pipefail
cd "$(dirname "$0")/.."
n=${1:-2000}
expand=../build/release/zarnel-expand
[ -x "$expand" ] || { echo "build zarnel-expand first: cmake --workflow --preset release" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
[ -n "${KEEP:-}" ] && trap - EXIT && echo "work: $work" >&2
cargo build --offline --quiet --release -p zarnel
deps=target/release/deps
rlib=$(ls -t $deps/libzarnel-*.rlib | head -1)

{
  echo 'use zarnel::Error;'
  for i in $(seq 1 "$n"); do
    cat <<RS
#[derive(Error, Debug)]
#[error("read {path:?} at {line}: {source}")]
pub struct Read$i { path: String, line: u32, #[source] source: std::io::Error }
#[derive(Error, Debug)]
pub enum Op$i<T> {
    #[error("io")] Io(#[from] std::io::Error),
    #[error("value {0:?} out of range {1}..{2}")] Range(T, i64, i64),
    #[error(transparent)] Read(#[from] Read$i),
}
RS
  done
} > "$work/derived.rs"

# The same crate with the impls written out: types without the derive,
# followed by what the derive generates for them.
sed -e 's/#\[derive(Error, Debug)\]/#[derive(Debug)]/' \
    -e 's/#\[error([^]]*)\] //g' -e '/^#\[error(/d' \
    -e 's/#\[source\] //; s/#\[from\] //g' "$work/derived.rs" > "$work/by_hand.rs"
"$expand" --no-format "$work/derived.rs" | grep -v '^// expansion of' >> "$work/by_hand.rs"

compile() {
  local start end
  start=$(date +%s.%N)
  rustc --edition 2021 --crate-type lib --emit metadata -O --crate-name "bench_$1" \
    --extern zarnel="$rlib" -L dependency=$deps --out-dir "$work" "$work/$1.rs" -A warnings
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}
# The best of a few runs: the difference is small next to type checking.
best() {
  local best=999999 t
  for _ in 1 2 3 4 5; do
    t=$(compile "$1")
    best=$(echo "if ($t < $best) $t else $best" | bc)
  done
  echo "$best"
}
with=$(best derived)
without=$(best by_hand)
printf '%d types: with the derive %.2f s, impls by hand %.2f s, derive cost %.1f ms (%.1f us per type)\n' \
  $((2 * n)) "$with" "$without" "$(echo "($with - $without) * 1000" | bc)" \
  "$(echo "($with - $without) * 1000000 / (2 * $n)" | bc)"
