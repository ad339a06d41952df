#!/usr/bin/env bash
# Cold builds (empty target dir) of a small user crate with one derived
# error type, for zarnel and for the peers a user would pick instead
# (derive_more 0.99, snafu 0.7, err-derive 0.3, on Debian's syn 1), built
# back to back in alternating order, on all cores and on 2 cores
# (taskset -c 0,1 and -j 2). Each crate also comes with syn already in the
# graph (it depends on an unused syn-based derive as well), against that
# graph alone (`synonly`).
#
# Measured per build: the wall time until rustc starts on the user crate
# (what a derive's build costs before the user's own code can compile; a
# RUSTC_WRAPPER notes the moment) and the whole build's wall time.
# Writes WORK/cold.tsv (cores crate run start_ms total_ms).
#
# Usage: bench/coldbuild.sh CHECKOUT BASELINES WORK
# Env: RUNS (5), CRATES (all: zarnel derivemore snafu errderive, each also
#      with _syn, and synonly)
set -euo pipefail
checkout=$(cd "$1" && pwd); base=$(cd "$2" && pwd); work=$3
RUNS=${RUNS:-5}
rm -rf "$work"; mkdir -p "$work"
work=$(cd "$work" && pwd)

# zarnel comes as a user gets it, from a registry: packaged, then served
# from a directory source beside Debian's crates. A path dependency would be
# a local package to cargo, compiled incrementally and so about twice as
# slowly as the registry crates the peers are.
version=$(sed -n 's/^version = "\(.*\)"/\1/p' "$checkout/rust/zarnel/Cargo.toml" | head -1)
registry=$work/registry; mkdir -p "$registry"
for entry in /usr/share/cargo/registry/*; do ln -s "$entry" "$registry/"; done
(cd "$checkout" && CARGO_TARGET_DIR="$work/package" cargo package --offline --no-verify --allow-dirty \
   -p zarnel-derive -p zarnel) >"$work/package.log" 2>&1 \
  || { echo "coldbuild.sh: cargo package failed, see $work/package.log" >&2; exit 1; }
for name in zarnel-derive zarnel; do
  crate=$work/package/package/$name-$version.crate
  rm -rf "$registry/$name-$version"
  tar -xzf "$crate" -C "$registry"
  printf '{"files":{},"package":"%s"}\n' "$(sha256sum "$crate" | cut -d' ' -f1)" \
    > "$registry/$name-$version/.cargo-checksum.json"
done
mkdir -p "$work/.cargo"
cat > "$work/.cargo/config.toml" <<TOML
[source.crates-io]
replace-with = "bench"

[source.bench]
directory = "$registry"

[net]
offline = true
TOML

declare -A deps lib
deps[zarnel]="zarnel = \"=$version\""
lib[zarnel]='#[derive(zarnel::Error, Debug)]
#[error("cold {code}")]
pub struct Cold { code: u32 }'
deps[derivemore]='derive_more = { version = "0.99", default-features = false, features = ["display", "error", "from"] }'
lib[derivemore]='#[derive(derive_more::Display, derive_more::Error, Debug)]
#[display(fmt = "cold {}", code)]
pub struct Cold { code: u32 }'
deps[snafu]='snafu = "0.7"'
lib[snafu]='#[derive(snafu::Snafu, Debug)]
#[snafu(display("cold {code}"))]
pub struct Cold { code: u32 }'
deps[errderive]='err-derive = "0.3"'
lib[errderive]='#[derive(err_derive::Error, Debug)]
#[error(display = "cold {}", code)]
pub struct Cold { code: u32 }'
deps[synonly]=''
lib[synonly]=''
synnoop="synnoop = { path = \"$base/compile/synnoop\" }"

all_crates="zarnel derivemore snafu errderive zarnel_syn derivemore_syn snafu_syn errderive_syn synonly"
crates=${CRATES:-$all_crates}
for c in $crates; do
  kind=${c%_syn}
  d=$work/$c; mkdir -p "$d/src"
  extra=
  if [ "$kind" != "$c" ] || [ "$c" = synonly ]; then extra=$synnoop; fi
  name=cold_$c
  cat > "$d/Cargo.toml" <<TOML
[package]
name = "$name"
version = "0.0.0"
edition = "2021"
publish = false

[dependencies]
${deps[$kind]}
$extra

[workspace]
TOML
  printf '%s\n' "${lib[$kind]}" > "$d/src/lib.rs"
  (cd "$work" && cargo generate-lockfile --offline --manifest-path "$d/Cargo.toml") 2>/dev/null \
    || { echo "coldbuild.sh: cannot resolve $c's dependencies (apt-get install librust-derive-more-dev librust-snafu-dev librust-err-derive-dev librust-syn-dev)" >&2; exit 1; }
done

# Notes when rustc is first started on the crate named COLD_CRATE.
clock=$work/rustc-clock
cat > "$clock" <<'SH'
#!/bin/sh
case " $* " in
  *" --crate-name $COLD_CRATE "*) [ -f "$COLD_LOG" ] || date +%s%N > "$COLD_LOG" ;;
esac
exec "$@"
SH
chmod +x "$clock"

all=$(nproc)
printf 'cores\tcrate\trun\tstart_ms\ttotal_ms\n' > "$work/cold.tsv"
for run in $(seq "$RUNS"); do
  order=$crates
  [ $((run % 2)) = 0 ] && order=$(echo "$crates" | tr ' ' '\n' | tac | tr '\n' ' ')
  for cores in "$all" 2; do
    for c in $order; do
      d=$work/$c; rm -rf "$d/target" "$d/start"
      pin=(); [ "$cores" = "$all" ] || pin=(taskset -c 0,1)
      t0=$(date +%s%N)
      (cd "$work" && COLD_CRATE=cold_$c COLD_LOG="$d/start" RUSTC_WRAPPER="$clock" \
         CARGO_TARGET_DIR="$d/target" "${pin[@]}" cargo build --offline -j "$cores" \
         --manifest-path "$d/Cargo.toml") >"$d/build.log" 2>&1 \
        || { echo "coldbuild.sh: $c failed, see $d/build.log" >&2; exit 1; }
      t1=$(date +%s%N)
      [ -f "$d/start" ] || { echo "coldbuild.sh: $c: rustc never started on the user crate" >&2; exit 1; }
      printf '%s\t%s\t%s\t%s\t%s\n' "$cores" "$c" "$run" $(( ($(cat "$d/start") - t0) / 1000000 )) \
        $(( (t1 - t0) / 1000000 )) >> "$work/cold.tsv"
    done
  done
  echo "coldbuild.sh: run $run/$RUNS done" >&2
done
rm -rf "$work"/*/target
