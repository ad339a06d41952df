#!/usr/bin/env bash
# How the engine's instruction count grows with input size: for each growth
# input of bench-engine (variants, fields, placeholders, explicit named
# arguments, fields with colliding names 2,000 -> 20,000; nesting 99 -> 999),
# instructions per derive counted by callgrind inside zarnel_derive. The time-based growth figures of bench-engine add the
# memory hierarchy (a 20,000-variant expansion's working set is far larger
# than the caches); these show the algorithm alone.
#   bench/growth_instructions.sh [OUT (build/bench/growth_instructions.tsv)]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build/bench/growth_instructions.tsv}
per() {  # INPUT -> instructions per derive
  bash "$root/bench/profile.sh" "$1" 1 | sed -n 's/^[^:]*: \([0-9]*\) instructions per derive.*/\1/p'
}
{
  printf 'kind\tsmall\tlarge\tsmall_instructions\tlarge_instructions\tratio\n'
  for c in variants:2000:20000 fields:2000:20000 placeholders:2000:20000 named_args:2000:20000 \
           colliding_fields:2000:20000 nesting:99:999; do
    IFS=: read -r kind small large <<<"$c"
    a=$(per "$kind@$small"); b=$(per "$kind@$large")
    printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$kind" "$small" "$large" "$a" "$b" \
      "$(python3 -c "print('%.2f' % ($b / $a))")"
  done
} > "$out"
cat "$out"
