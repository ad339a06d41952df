#!/usr/bin/env bash
# How the engine's instruction count grows with input size: for each growth
# input of bench-engine (variants, fields, placeholders 2,000 -> 20,000;
# nesting 99 -> 999), instructions per derive counted by callgrind inside
# zarnel_derive_error. The time-based growth figures of bench-engine add the
# memory hierarchy (a 20,000-variant expansion's working set is far larger
# than the caches); these show the algorithm alone.
#   bench/growth_instructions.sh [OUT (build/bench/growth_instructions.tsv)]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build/bench/growth_instructions.tsv}
cmake --preset bench >/dev/null
cmake --build "$root/build/bench" --target bench-engine >/dev/null
empty=$(mktemp -d)
trap 'rm -rf "$empty"' EXIT
count() {  # INPUT PASSES -> instructions
  valgrind --tool=callgrind --toggle-collect=zarnel_derive_error --callgrind-out-file=/dev/null \
    "$root/build/bench/bench-engine" --corpus "$empty" --profile="$1:$2" 2>&1 |
    sed -n 's/.*I *refs: *\([0-9,]*\).*/\1/p' | tr -d ,
}
per() { echo $(( ($(count "$1" 2) - $(count "$1" 1)) )); }
{
  printf 'kind\tsmall\tlarge\tsmall_instructions\tlarge_instructions\tratio\n'
  for c in variants:2000:20000 fields:2000:20000 placeholders:2000:20000 nesting:99:999; do
    IFS=: read -r kind small large <<<"$c"
    a=$(per "$kind@$small"); b=$(per "$kind@$large")
    printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$kind" "$small" "$large" "$a" "$b" \
      "$(python3 -c "print('%.2f' % ($b / $a))")"
  done
} > "$out"
cat "$out"
