/*
 * Parses Cargo.toml text line by line into a small set of facts and uses them to settle which
 * edition a source file is read with. The search climbs from the file's directory to the first
 * manifest, whose facts then decide: an edition of its own, the 2015 default, or a hand-over to
 * the workspace root's manifest. Manifests pass the same checks on type and size before their text
 * is parsed. Failures travel as an empty result plus a message in `error`, so an empty result with
 * `error` untouched means that the file is in no package.
 */
#include "tools/manifest.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include "text/edition_names.h"

namespace zarnel::tool {
namespace {

namespace fs = std::filesystem;

// Manifests are a few kilobytes; one far larger is no manifest to guess in.
constexpr uintmax_t kMaxManifestBytes = uintmax_t{1} << 20;
// Directories walked up from a file, a bound on the walk whatever the path.
constexpr size_t kMaxLevels = 256;

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  // Lines are split at '\n' alone, so a CRLF manifest leaves a '\r' at the end; left there, it
  // would make `"2021"` fail the closing-quote test in toml_string.
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}

// Walks `text`, telling `at(i, c)` of each character outside strings
// (basic strings with their escapes, literal strings); stops where it
// returns true, giving that position, else the size.
template <class At>
size_t outside_strings(std::string_view text, At at) {
  char quote = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // An opening `"""` reads here as an empty string followed by another opening quote, so the
    // rest of that line counts as inside a string and a `#` in it starts no comment.
    if (quote != 0) {
      if (c == '\\' && quote == '"') {
        // Steps over the escaped character, so `\"` does not end a basic string. In a literal
        // string a backslash is an ordinary character.
        ++i;
      } else if (c == quote) {
        quote = 0;
      }
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (at(i, c)) {
      return i;
    }
  }
  return text.size();
}

std::string_view without_comment(std::string_view line) {
  return line.substr(0, outside_strings(line, [](size_t, char c) { return c == '#'; }));
}

// `package . "edition"` as `package.edition`.
std::string plain_key(std::string_view key) {
  std::string out;
  for (char c : key) {
    if (c != ' ' && c != '\t' && c != '"' && c != '\'') out += c;
  }
  return out;
}

// `"2021"` or `'2021'` as 2021.
std::optional<std::string> toml_string(std::string_view value) {
  if (value.size() < 2 || (value.front() != '"' && value.front() != '\'') ||
      value.back() != value.front()) {
    return std::nullopt;
  }
  return std::string(value.substr(1, value.size() - 2));
}

// `{ workspace = true }`: the value is the workspace's.
bool inherited(std::string_view value) { return plain_key(value) == "{workspace=true}"; }

// Brackets a value opens and does not close.
int open_brackets(std::string_view value) {
  int depth = 0;
  outside_strings(value, [&](size_t, char c) {
    if (c == '[' || c == '{') ++depth;
    if (c == ']' || c == '}') --depth;
    return false;
  });
  // Zero when balanced, and negative when the text closes more than it opens, as the last line of
  // a multi-line array does.
  return depth;
}

// Counts without overlap: `""""""` holds two `"""`, an opening and a closing one.
size_t occurrences(std::string_view text, std::string_view what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string_view::npos;
       at = text.find(what, at + what.size())) {
    ++n;
  }
  return n;
}

bool starts_with(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// Relative to the current directory where that can be worked out, which keeps messages short;
// otherwise the path as given.
std::string shown_manifest(const fs::path& manifest) {
  std::error_code ec;
  fs::path near = fs::proximate(manifest, ec);
  return (ec || near.empty() ? manifest : near).string();
}

// Reads `manifest`'s facts; false with `error` set when it cannot.
bool read_facts(const fs::path& manifest, ManifestFacts& facts, std::string& error) {
  std::error_code ec;
  const std::string name = shown_manifest(manifest);
  // Tested before the file is opened, since opening a named pipe for reading can block.
  if (!fs::is_regular_file(manifest, ec)) {
    error = name + ": not a regular file, so the crate's edition is unknown: give --edition";
    return false;
  }
  // The size is checked first so that an oversized file is refused without being loaded.
  const uintmax_t size = fs::file_size(manifest, ec);
  if (ec || size > kMaxManifestBytes) {
    error = name + ": " + (ec ? "cannot be read" : "larger than 1 MiB") +
            ", so the crate's edition is unknown: give --edition";
    return false;
  }
  std::ifstream in(manifest, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) {
    error = name + ": cannot be read, so the crate's edition is unknown: give --edition";
    return false;
  }
  facts = read_manifest_facts(text);
  return true;
}

// Turns an edition's text into the enum and pairs it with the manifest that supplied it; `line` is
// used only to place the error.
std::optional<CrateEdition> named(const std::string& value, const fs::path& manifest, uint32_t line,
                                  std::string& error) {
  if (Opt<Edition> edition = edition_named(value)) {
    return CrateEdition{*edition, shown_manifest(manifest)};
  }
  error = shown_manifest(manifest) + ":" + std::to_string(line) + ": unknown edition \"" + value +
          "\" (expected 2015, 2018, 2021 or 2024): correct it, or give --edition";
  return std::nullopt;
}

// The edition of a package that takes its workspace's.
std::optional<CrateEdition> from_workspace(const fs::path& dir, const fs::path& manifest,
                                           const ManifestFacts& facts, std::string& error) {
  fs::path root;
  ManifestFacts root_facts;
  std::error_code ec;
  // A package whose own manifest has a [workspace] table is its own root, so its facts are reused
  // without a second read.
  if (facts.workspace) {
    root = manifest;
    root_facts = facts;
  } else if (facts.workspace_path) {
    // Appending an absolute path replaces `dir`, so both relative and absolute `workspace` values
    // work.
    root = dir / *facts.workspace_path / "Cargo.toml";
    if (!read_facts(root, root_facts, error)) return std::nullopt;
  } else {
    fs::path up = dir;
    // Starts at the parent, as the manifest in `dir` itself was already found to have no
    // [workspace]. At the filesystem root parent_path() returns the same path, which ends the
    // climb.
    for (size_t level = 0; level < kMaxLevels && up.has_parent_path() && up.parent_path() != up;
         ++level) {
      up = up.parent_path();
      fs::path candidate = up / "Cargo.toml";
      if (!fs::exists(candidate, ec)) continue;
      // A manifest without a [workspace] table is passed over, but one that cannot be read ends
      // the search with its error, since it might have been the root.
      if (!read_facts(candidate, root_facts, error)) return std::nullopt;
      if (root_facts.workspace) {
        root = candidate;
        break;
      }
    }
  }
  const std::string says =
      shown_manifest(manifest) + ": the edition is the workspace's (edition.workspace = true)";
  // Must come before `root_facts` is used: after a climb that found no root, it still holds the
  // facts of the last manifest passed over.
  if (root.empty()) {
    error = says + ", but no Cargo.toml above it has a [workspace] table: give --edition";
    return std::nullopt;
  }
  if (!root_facts.workspace_edition) {
    error = says + ", but " + shown_manifest(root) +
            " sets no [workspace.package] edition: set one there, or give --edition";
    return std::nullopt;
  }
  return named(*root_facts.workspace_edition, root, root_facts.workspace_edition_line, error);
}

}  // namespace

// A state machine over lines: `open_string` and `brackets` say whether a line continues an earlier
// value, and `table` supplies the prefix for the keys that follow a header.
ManifestFacts read_manifest_facts(std::string_view text) {
  ManifestFacts facts;
  std::string table;             // the current table, "" at the top
  std::string_view open_string;  // the delimiter of a multi-line string
  int brackets = 0;              // of a multi-line array
  uint32_t number = 0;
  for (size_t from = 0; from < text.size();) {
    size_t end = text.find('\n', from);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view raw = text.substr(from, end - from);
    from = end + 1;
    // Counted before any line is skipped, so that the line numbers in error messages match the
    // file.
    ++number;
    if (!open_string.empty()) {
      // The line holding the closing delimiter is dropped whole; parsing resumes on the next one.
      if (raw.find(open_string) != std::string_view::npos) open_string = {};
      continue;
    }
    const std::string_view line = trim(without_comment(raw));
    if (brackets > 0) {
      // For `members = [` the count is 1, and a later line `]` adds -1, bringing it to 0 and
      // ending the skip.
      brackets += open_brackets(line);
      continue;
    }
    if (line.empty()) continue;
    if (line.front() == '[') {
      // `[name]`, or `[[name]]`, an array of tables: never the package.
      const bool array = starts_with(line, "[[");
      std::string_view inner = line.substr(array ? 2 : 1);
      inner = inner.substr(0, inner.find(']'));
      const std::string name = plain_key(inner);
      // Keys under `[[bin]]` become `[]bin.edition` and the like, which match none of the keys
      // looked for below.
      table = array ? "[]" + name : name;
      facts.package = facts.package || name == "package" || starts_with(name, "package.");
      facts.workspace = facts.workspace || name == "workspace" || starts_with(name, "workspace.");
      continue;
    }
    // A `=` inside a quoted key does not count as the separator.
    const size_t eq = outside_strings(line, [](size_t, char c) { return c == '='; });
    if (eq == line.size()) continue;
    // Joining table and key gives one spelling to every form: `[package]` with
    // `edition.workspace`, `[package.edition]` with `workspace`, and a top-level
    // `package.edition.workspace` all become `package.edition.workspace`.
    const std::string key =
        table.empty() ? plain_key(line.substr(0, eq)) : table + "." + plain_key(line.substr(0, eq));
    const std::string_view value = trim(line.substr(eq + 1));
    for (std::string_view quotes : {std::string_view("\"\"\""), std::string_view("'''")}) {
      // One occurrence means the string opens here and ends on a later line; with two it is
      // already closed.
      if (starts_with(value, quotes) && occurrences(value, quotes) == 1) open_string = quotes;
    }
    if (!open_string.empty()) continue;
    brackets = open_brackets(value);
    if (brackets > 0) continue;
    // A stray closing bracket would leave the count negative.
    brackets = 0;
    facts.package = facts.package || starts_with(key, "package.");
    facts.workspace = facts.workspace || starts_with(key, "workspace.");
    if (key == "package.edition") {
      if (std::optional<std::string> s = toml_string(value)) {
        facts.edition = std::move(s);
        facts.edition_line = number;
      } else {
        // Not a plain string, so the one form still recognised is the inline table `{ workspace =
        // true }`.
        facts.edition_from_workspace = inherited(value);
      }
    } else if (key == "package.edition.workspace") {
      facts.edition_from_workspace = value == "true";
    } else if (key == "package.workspace") {
      facts.workspace_path = toml_string(value);
    } else if (key == "workspace.package.edition") {
      if (std::optional<std::string> s = toml_string(value)) {
        facts.workspace_edition = std::move(s);
        facts.workspace_edition_line = number;
      }
    }
  }
  return facts;
}

std::optional<CrateEdition> crate_edition(const fs::path& file, std::string& error) {
  std::error_code ec;
  fs::path dir = fs::absolute(file, ec);
  if (ec) dir = file;
  // Normalizing resolves `..` by text alone, so that each parent_path() step really goes one
  // directory up.
  dir = dir.lexically_normal().parent_path();
  for (size_t level = 0; level < kMaxLevels; ++level) {
    const fs::path manifest = dir / "Cargo.toml";
    if (fs::exists(manifest, ec)) {
      ManifestFacts facts;
      if (!read_facts(manifest, facts, error)) return std::nullopt;
      // The nearest manifest is final even when it has no package; `error` stays untouched, which
      // tells the caller this is no failure.
      if (!facts.package) return std::nullopt;
      // Tested before the missing-edition case: an inherited edition leaves `facts.edition` unset
      // and would otherwise be taken for 2015.
      if (facts.edition_from_workspace) return from_workspace(dir, manifest, facts, error);
      // Cargo's own default, with a warning of its own.
      if (!facts.edition) return CrateEdition{Edition::E2015, shown_manifest(manifest)};
      return named(*facts.edition, manifest, facts.edition_line, error);
    }
    if (!dir.has_parent_path() || dir.parent_path() == dir) break;
    dir = dir.parent_path();
  }
  return std::nullopt;
}

}  // namespace zarnel::tool
