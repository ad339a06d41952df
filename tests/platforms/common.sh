# Shared by the platform scripts (sourced).

# Exits 77 (a skip) naming PACKAGES unless every TOOL is on PATH:
# `need_tools SCRIPT PACKAGES TOOL...`.
need_tools() {
  local script=$1 packages=$2 tool
  shift 2
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null; then
      echo "$script: skipped: $tool is not installed (apt-get install $packages)"
      exit 77
    fi
  done
}

# A fresh crate NAME at DIR that depends on zarnel from the checkout SRC,
# outside any workspace: `user_crate DIR NAME SRC`. Its sources are the
# caller's to write.
user_crate() {
  rm -rf "$1"; mkdir -p "$1/src"
  cat > "$1/Cargo.toml" <<TOML
[package]
name = "$2"
version = "0.0.0"
edition = "2021"
publish = false

[dependencies]
zarnel = { path = "$3/rust/zarnel" }

[workspace]
TOML
}
