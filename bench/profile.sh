#!/usr/bin/env bash
# Instructions per derive under callgrind, counted inside zarnel_derive
# only: a figure that does not move with machine load, for comparing changes.
#   bench/profile.sh [CORPUS (many)] [PASSES (2)]  ->  build/bench/profile.out
# CORPUS may also be a generated growth input, KIND@SIZE (fields@20000).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
corpus=${1:-many}
passes=${2:-2}
cmake --preset bench >/dev/null
cmake --build "$root/build/bench" --target bench-engine >/dev/null
python3 "$root/../shared/baselines/corpus/gen.py" "$root/build/bench/corpus" >/dev/null 2>&1 || true
corpora=$root/build/bench/corpus
if [[ $corpus == *@* ]]; then
  # A generated input needs no corpus: load none.
  corpora=$(mktemp -d)
  trap 'rm -rf "$corpora"' EXIT
fi
out=$root/build/bench/profile.out
# Loading the corpora derives every declaration a few times too (checks and
# heap figures), so the count is the difference between P passes and none.
count() {
  local log
  log=$(valgrind --tool=callgrind --toggle-collect=zarnel_derive \
    --callgrind-out-file="$2" "$root/build/bench/bench-engine" \
    --corpus "$corpora" --profile="$corpus:$1" 2>&1)
  echo "$(sed -n 's/^profile: .*, \([0-9]*\) derives$/\1/p' <<<"$log")" \
       "$(sed -n 's/.*I *refs: *\([0-9,]*\).*/\1/p' <<<"$log" | tr -d ,)"
}
read -r _ base < <(count 0 "$out.base")
read -r derives refs < <(count "$passes" "$out")
echo "$corpus: $(((refs - base) / derives)) instructions per derive ($derives derives); profile in $out, load alone in $out.base"
