// The edition of the crate a source file belongs to, as cargo would build
// it: the `[package] edition` of the Cargo.toml nearest above the file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/edition.h"

namespace zarnel::tool {

// What the few lines of a manifest that concern the edition say. A small,
// line-oriented reading of TOML: table headers, `key = value` lines (dotted
// and quoted keys, `#` comments), skipping multi-line strings and arrays.
struct ManifestFacts {
  bool package = false;    // a [package] table
  bool workspace = false;  // a [workspace] table
  // [package] edition = "...", or edition.workspace = true
  std::optional<std::string> edition;
  uint32_t edition_line = 0;
  bool edition_from_workspace = false;
  std::optional<std::string> workspace_path;  // [package] workspace = "..."
  // [workspace.package] edition = "..."
  std::optional<std::string> workspace_edition;
  uint32_t workspace_edition_line = 0;
};

ManifestFacts read_manifest_facts(std::string_view text);

// The edition a crate's files are read with, and the manifest that said so
// (empty when none did).
struct CrateEdition {
  Edition edition = Edition::E2021;
  std::string manifest;
};

// The edition of the crate `file` belongs to, from the first Cargo.toml in
// its directory or above: its [package] edition, 2015 where it names none
// (as cargo has it), or for `edition.workspace = true` the [workspace.package]
// edition of the workspace root (the package's `workspace = "..."`, else the
// first manifest above with a [workspace] table). nullopt when no manifest
// is above the file or the first one has no [package] (the file is in no
// package). Sets `error`, naming the manifest and what to do, when one
// cannot be read or names no edition this tool knows.
std::optional<CrateEdition> crate_edition(const std::filesystem::path& file, std::string& error);

}  // namespace zarnel::tool
