#include "tools/files.h"

#include <cerrno>
#include <cstring>

#include "core/utf8.h"
#include "tools/diagnostic.h"
#include "tools/platform.h"

namespace zarnel::tool {

ModuleDir crate_root_dir(const std::filesystem::path& file) {
  return ModuleDir{file.parent_path(), std::nullopt};
}

std::vector<ModuleCandidate> module_candidates(const ModuleDir& parent, const ModuleDecl& decl) {
  // The directory of the innermost inline module: a `#[path]` on an inline
  // module names its directory; otherwise its name is one more directory,
  // below the `NAME.rs` module's own directory where there is one.
  ModuleDir at = parent;
  for (const InlineModule& m : decl.inline_modules) {
    if (m.path) {
      at = ModuleDir{at.dir / *m.path, std::nullopt};
      continue;
    }
    std::filesystem::path dir = at.dir;
    if (at.relative) dir /= *at.relative;
    at = ModuleDir{dir / m.name, std::nullopt};
  }
  // A `#[path]` file is relative to the directory itself, and its own
  // modules are its siblings, as for a `mod.rs`.
  if (decl.path_attr) {
    std::filesystem::path file = at.dir / *decl.path_attr;
    ModuleDir inner{file.parent_path(), std::nullopt};
    return {ModuleCandidate{std::move(file), std::move(inner)}};
  }
  std::filesystem::path dir = at.dir;
  if (at.relative) dir /= *at.relative;
  std::filesystem::path named = dir / (decl.name + ".rs");
  std::filesystem::path mod_rs = dir / decl.name / "mod.rs";
  ModuleDir named_inner{named.parent_path(), decl.name};
  ModuleDir mod_rs_inner{mod_rs.parent_path(), std::nullopt};
  return {ModuleCandidate{std::move(named), std::move(named_inner)},
          ModuleCandidate{std::move(mod_rs), std::move(mod_rs_inner)}};
}

std::optional<std::string> read_all(int fd, std::string& text, size_t max_bytes) {
  auto too_large = [&] {
    text = std::string();
    return "larger than " + std::to_string(max_bytes >> 20) +
           " MiB, more than zarnel-expand reads from one file; split it into modules";
  };
  struct stat st {};
  if (::fstat(fd, &st) == 0) {
    if (S_ISDIR(st.st_mode)) return std::string(std::strerror(EISDIR));
    if (S_ISREG(st.st_mode) && st.st_size > 0) {
      if (static_cast<uintmax_t>(st.st_size) > max_bytes) return too_large();
      text.reserve(static_cast<size_t>(st.st_size));
    }
  }
  char buffer[1 << 16];
  while (true) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      const size_t got = static_cast<size_t>(n);
      if (got > max_bytes - text.size()) return too_large();
      // Grown by doubling, but never past the bound (a string's own reserve
      // may double past it), and straight to it once halfway there, so that
      // the old and the new block together take at most 1.5 times the bound.
      if (text.capacity() - text.size() < got) {
        const size_t doubled = 2 * (text.size() + got);
        std::string grown;
        grown.reserve(doubled > max_bytes / 2 ? max_bytes : doubled);
        grown.append(text);
        text.swap(grown);
      }
      text.append(buffer, got);
    } else if (n == 0) {
      return std::nullopt;
    } else if (errno != EINTR) {
      return std::string(std::strerror(errno));
    }
  }
}

std::optional<std::string> read_module_file(const std::filesystem::path& file, std::string& text) {
  const int fd = open_path(file, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_BINARY);
  if (fd < 0) return std::string(std::strerror(open_error(file, errno)));
  struct stat st {};
  std::optional<std::string> failure;
  if (::fstat(fd, &st) != 0) {
    failure = std::string(std::strerror(errno));
  } else if (S_ISDIR(st.st_mode)) {
    failure = std::string(std::strerror(EISDIR));
  } else if (!S_ISREG(st.st_mode)) {
    failure = std::string("not a regular file");
  } else {
    failure = read_all(fd, text);
  }
  ::close(fd);
  return failure;
}

std::optional<size_t> invalid_utf8_at(std::string_view s) {
  const size_t at = utf8::find_invalid(s);
  if (at == s.size()) return std::nullopt;
  return at;
}

TextPosition position_of(std::string_view text, size_t offset) {
  TextPosition at;
  size_t line_start = 0;
  for (size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++at.line;
      line_start = i + 1;
    }
  }
  // In "ab\ncd", offset 4 gives line_start 3, the text "c" and column 2. An offset on a newline
  // belongs to the line it ends.
  at.line_before = text.substr(line_start, offset - line_start);
  at.col = char_count(at.line_before) + 1;
  return at;
}

}  // namespace zarnel::tool
