// Reading the source files of a crate: the files given on the command line
// and the module files their `mod NAME;` declarations lead to, found as the
// compiler finds them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/items.h"

namespace zarnel::tool {

// Where a module's own `mod NAME;` declarations look for their files: a
// directory and, for a module read from `NAME.rs` (not `mod.rs`, a crate
// root or a `#[path]` file), its name as one more directory below it.
struct ModuleDir {
  std::filesystem::path dir;
  std::optional<std::string> relative;
};

// One place a module's file may be: the file, and the ModuleDir of the
// module read from it.
struct ModuleCandidate {
  std::filesystem::path file;
  ModuleDir inner;
};

// The places the compiler looks for the file of `decl`, declared in a module
// whose directory is `parent`: the `#[path]` file alone, else `NAME.rs` and
// `NAME/mod.rs` (exactly one of which must exist). Inline modules around the
// declaration add their names (or their own `#[path]`) as directories.
std::vector<ModuleCandidate> module_candidates(const ModuleDir& parent, const ModuleDecl& decl);

// The ModuleDir of a crate root read from `file`.
ModuleDir crate_root_dir(const std::filesystem::path& file);

// The most bytes one source file may hold: 256 MiB, ten times the largest
// generated sources (bindings, register maps) and five times the 50 MB the
// limit tests expand, where the expander needs about twice the file's size.
// rustc's own bound is 4 GiB for a whole crate.
inline constexpr size_t kMaxFileBytes = size_t{256} << 20;

// Reads all of `fd`, in steps of 64 KiB, and at most `max_bytes`: a larger
// regular file is refused before any of it is read, a stream (a pipe,
// /dev/zero) once it has given more. On failure, the reason (errno's
// message, or the size).
std::optional<std::string> read_all(int fd, std::string& text, size_t max_bytes = kMaxFileBytes);

// Reads a module file: only a regular file, opened so that a FIFO or a
// device named by a `#[path]` can neither block nor be read without end.
// On failure, the reason.
std::optional<std::string> read_module_file(const std::filesystem::path& file, std::string& text);

// Where text stops being valid UTF-8: the byte offset of the first byte of
// the first invalid sequence; nullopt when it is valid throughout.
std::optional<size_t> invalid_utf8_at(std::string_view text);

// The 1-based line and character column of byte `offset` in `text`, and the
// line's text up to that byte.
struct TextPosition {
  uint32_t line = 1;
  uint32_t col = 1;
  std::string_view line_before;
};
TextPosition position_of(std::string_view text, size_t offset);

}  // namespace zarnel::tool
