#!/usr/bin/env bash
# Instructions rustc executes inside derive expansion, per derived type: the
# crates of the compile baselines at N types (walknoop, synnoop, zarnel),
# each compiled once under callgrind with counting switched on only
# inside rustc's derive expansion (the proc macro, the bridge, the engine,
# and rustc parsing the derive's output). Unlike wall-clock figures these do
# not move with the load of the machine. Also counts the calls that cross
# into rustc's proc-macro server (each a round trip: making a stream from
# trees or text, walking a stream, cloning or dropping one). Writes
# WORK/instructions.tsv (crate, derives, instructions, server_calls).
#
# Usage: bench/rustc_instructions.sh CHECKOUT BASELINES WORK   Env: N (300), JOBS
set -euo pipefail
checkout=$(cd "$1" && pwd); base=$(cd "$2" && pwd); work=$3
N=${N:-300}
command -v valgrind >/dev/null || { echo "rustc_instructions.sh: valgrind is missing" >&2; exit 2; }
rm -rf "$work"; mkdir -p "$work"
python3 "$base/compile/gen_crates.py" "$work/crates" --n "$N" --checkout "$checkout" >/dev/null
printf 'crate\tderives\tinstructions\tserver_calls\n' > "$work/instructions.tsv"
here=$(cd "$(dirname "$0")" && pwd)
for v in walknoop synnoop zarnel; do
  d=$work/crates/$v-$N
  [ -d "$d" ] || continue
  # The dependencies (the derive crate among them) the normal way; then the
  # crate's own rustc command, as cargo gives it, under callgrind.
  (cd "$base" && CARGO_TARGET_DIR="$d/target" cargo build --offline ${JOBS:+-j "$JOBS"} \
     --manifest-path "$d/Cargo.toml") >"$d/build.log" 2>&1 \
    || { echo "rustc_instructions.sh: build failed, see $d/build.log" >&2; exit 1; }
  touch "$d/src/lib.rs"
  cmd=$(cd "$base" && CARGO_TARGET_DIR="$d/target" cargo build --offline -v \
          --manifest-path "$d/Cargo.toml" 2>&1 | sed -n "s/^ *Running \`\(.*--crate-name perf_[^\`]*\)\`$/\1/p" | tail -1)
  [ -n "$cmd" ] || { echo "rustc_instructions.sh: no rustc command for $v" >&2; exit 1; }
  # Only the compiler and the crate's own flags; output to a scratch place.
  read -r -a argv <<<"$(sed "s/ --check-cfg '[^']*'//g; s/ --error-format=json//; s/ --json=[^ ]*//; s/--emit=[^ ]*/--emit=metadata/; s/ -C incremental=[^ ]*//; s/ --out-dir [^ ]*//" <<<"$cmd")"
  log=$(cd "$d" && valgrind --tool=callgrind --callgrind-out-file="$work/$v.callgrind" \
          --toggle-collect='*DeriveProcMacro*expand*' \
          "${argv[@]}" --out-dir "$work/out-$v" 2>&1)
  refs=$(sed -n 's/.*I *refs: *\([0-9,]*\).*/\1/p' <<<"$log" | tr -d ,)
  [ -n "$refs" ] || { echo "rustc_instructions.sh: callgrind failed for $v:" >&2; tail -5 <<<"$log" >&2; exit 1; }
  calls=$(python3 "$here/callgrind_calls.py" "$work/$v.callgrind" 'Dispatcher<[^ ]*Rustc>>::dispatch$')
  printf '%s\t%s\t%s\t%s\n' "$v" "$N" "$refs" "$calls" >> "$work/instructions.tsv"
  rm -rf "$d/target"
done
echo "rustc_instructions.sh: wrote $work/instructions.tsv" >&2
cat "$work/instructions.tsv" >&2
