// zarnel-expand: runs the Error derive over Rust source files and prints
// what it generates, with the compiler's diagnostics for what it refuses.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/lib.h"
#include "text/edition_names.h"
#include "text/lexer.h"
#include "text/printer.h"
#include "text/source_map.h"
#include "tools/diagnostic.h"
#include "tools/files.h"
#include "tools/items.h"
#include "tools/manifest.h"
#include "tools/platform.h"
#include "tools/rustc.h"
#include "tools/rustfmt.h"
#include "tools/split.h"
#include "tools/zarnel_expand.h"

#ifndef ZARNEL_VERSION
#define ZARNEL_VERSION "0.1.0"
#endif

namespace zarnel::tool {
namespace {

constexpr std::string_view kProgram = "zarnel-expand";

// Source is lexed and expanded in pieces of about this size, and output is
// written (and formatted) in batches of about this size, so that memory
// stays flat however large the input.
constexpr size_t kPieceSize = size_t{1} << 20;
constexpr size_t kBatchSize = size_t{1} << 20;

// How deep module files may nest: far beyond any real crate, and a bound on
// the expander's own recursion through them.
constexpr size_t kMaxModuleDepth = 256;

// `0xE9`.
std::string hex_byte(char c) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  const auto b = static_cast<unsigned char>(c);
  return std::string("0x") + kDigits[b >> 4] + kDigits[b & 0xF];
}

constexpr std::string_view kUsage =
    "Usage: zarnel-expand [OPTIONS] FILE...\n"
    "\n"
    "Runs #[derive(Error)] over the Rust source FILEs and prints what it\n"
    "generates for each deriving item: every struct, enum and union whose\n"
    "attributes hold derive(Error), at top level and in inline modules, also\n"
    "under a name the file's `use` declarations give Error (`use zarnel::Error\n"
    "as ThisErr;`). One inside a function body, a macro call or another block\n"
    "is not expanded, and a note names it. A FILE of - reads standard input.\n"
    "\n"
    "Each FILE is read as a crate root, the way the compiler reads the file\n"
    "it is given: its `mod NAME;` declarations are followed into NAME.rs or\n"
    "NAME/mod.rs (below NAME/ from a file NAME.rs, and below the directories\n"
    "of enclosing inline modules), or into the file a #[path = \"...\"] names,\n"
    "and so on through the whole crate. Give it src/lib.rs or src/main.rs to\n"
    "expand a crate. A module file that includes itself is reported, not\n"
    "followed, and files nest at most 256 deep. A missing file is an error,\n"
    "except for a module under #[cfg(...)] or #[cfg_attr(...)]. Standard\n"
    "input is not followed. A file (or standard input) of more than 256 MiB\n"
    "is refused.\n"
    "\n"
    "Each file's expansions follow a header naming the file and how many\n"
    "deriving items it holds, so that a file without any says so.\n"
    "\n"
    "The expansion is the one the compiler would get: by default the `rustc`\n"
    "on PATH, asked for its version (provide methods on a nightly compiler\n"
    "or with RUSTC_BOOTSTRAP set, core paths from 1.81 on; without a rustc,\n"
    "as for a current stable one); --provide, --no-provide and --paths\n"
    "choose instead. The first line of the readable layout says which.\n"
    "\n"
    "Each FILE is read as the edition of its crate has it (which words are\n"
    "keywords, which prefixes are reserved): the [package] edition of the\n"
    "first Cargo.toml in the FILE's directory or above (2015 where it names\n"
    "none, as cargo has it; the workspace root's [workspace.package] edition\n"
    "where it says edition.workspace = true), else 2021; --edition chooses\n"
    "instead, also for standard input. The FILE's header says when a\n"
    "Cargo.toml chose.\n"
    "\n"
    "A derive written as #[cfg_attr(PRED, derive(Error))] is expanded as it\n"
    "is when PRED holds, and its header says so; other cfg_attr(PRED, ...)\n"
    "attributes of the item with the same PRED are applied with it.\n"
    "\n"
    "Options:\n"
    "      --plain                one line per deriving item: the canonical\n"
    "                             token text of what the derive returned; no\n"
    "                             headers (with no deriving item at all, a note\n"
    "                             on standard error says so)\n"
    "      --no-format            print the built-in layout instead of piping\n"
    "                             the expansion through rustfmt\n"
    "      --provide, --no-provide\n"
    "                             expand as for a compiler with the unstable\n"
    "                             Error::provide (nightly, or RUSTC_BOOTSTRAP\n"
    "                             set), where backtrace fields get a provide\n"
    "                             method, or without it (stable Rust)\n"
    "      --paths=core|std       name the error trait ::core::error::Error\n"
    "                             (Rust 1.81 and later) or std's, through the\n"
    "                             runtime: ::zarnel::__private::Error (older\n"
    "                             compilers)\n"
    "      --edition=YEAR         read every FILE as edition YEAR (2015, 2018,\n"
    "                             2021 or 2024), whatever Cargo.toml says\n"
    "      --tokens               print the tokens of each FILE instead, one a\n"
    "                             line, as the compiler hands them to a macro;\n"
    "                             modules are not followed\n"
    "      --message-format=FMT   diagnostics as 'human' (default) or 'short'\n"
    "                             (FILE:LINE:COL: error: MESSAGE)\n"
    "      --color=WHEN           colour diagnostics: 'auto' (default: when\n"
    "                             standard error is a terminal and NO_COLOR is\n"
    "                             unset), 'always' or 'never'\n"
    "  -h, --help                 print this help and exit\n"
    "  -V, --version              print the version and exit\n"
    "\n"
    "Exit status: 0 when every derive succeeded; 1 when a derive reported a\n"
    "compile error, a file does not lex, a module file cannot be read, or\n"
    "memory ran out; 2 on usage errors, when a FILE cannot be read or is not\n"
    "valid UTF-8 (reported as FILE:LINE:COL), or when its Cargo.toml cannot\n"
    "be read or names an edition that is none of the four, before anything\n"
    "is printed.\n";

enum class Color { Auto, Always, Never };

struct Options {
  bool plain = false;
  bool format = true;
  bool tokens = false;
  // Unset: as the rustc on PATH would have it.
  std::optional<bool> provide;
  std::optional<bool> core_error;
  std::optional<Edition> edition;
  MessageFormat message_format = MessageFormat::Human;
  Color color = Color::Auto;
  bool help = false;
  bool version = false;
  std::vector<std::string> files;
};

// The value of `--name=value` or `--name value`; nullopt when `arg` is not
// this option. Sets `missing` when the value is absent.
std::optional<std::string> option_value(std::string_view arg, std::string_view name, int& i,
                                        int argc, char** argv, bool& missing) {
  if (arg.substr(0, name.size()) != name) return std::nullopt;
  std::string_view rest = arg.substr(name.size());
  if (rest.empty()) {
    if (i + 1 >= argc) {
      missing = true;
      return std::string();
    }
    return std::string(argv[++i]);
  }
  if (rest.front() != '=') return std::nullopt;
  return std::string(rest.substr(1));
}

// Reads the command line into `opts`; on a usage error, its message.
std::optional<std::string> parse_args(int argc, char** argv, Options& opts) {
  bool only_files = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (only_files || arg == "-" || arg.empty() || arg.front() != '-') {
      opts.files.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      only_files = true;
    } else if (arg == "--plain") {
      opts.plain = true;
    } else if (arg == "--no-format") {
      opts.format = false;
    } else if (arg == "--provide") {
      opts.provide = true;
    } else if (arg == "--no-provide") {
      opts.provide = false;
    } else if (arg == "--tokens") {
      opts.tokens = true;
    } else if (arg == "-h" || arg == "--help") {
      opts.help = true;
    } else if (arg == "-V" || arg == "--version") {
      opts.version = true;
    } else {
      bool missing = false;
      if (auto v = option_value(arg, "--message-format", i, argc, argv, missing)) {
        if (missing) return "option '--message-format' needs a value";
        if (*v == "human") {
          opts.message_format = MessageFormat::Human;
        } else if (*v == "short") {
          opts.message_format = MessageFormat::Short;
        } else {
          return "unknown message format '" + *v + "' (expected human or short)";
        }
      } else if (auto p = option_value(arg, "--paths", i, argc, argv, missing)) {
        if (missing) return "option '--paths' needs a value";
        if (*p == "core") {
          opts.core_error = true;
        } else if (*p == "std") {
          opts.core_error = false;
        } else {
          return "unknown paths '" + *p + "' (expected core or std)";
        }
      } else if (auto e = option_value(arg, "--edition", i, argc, argv, missing)) {
        if (missing) return "option '--edition' needs a value";
        Opt<Edition> edition = edition_named(*e);
        if (!edition) return "unknown edition '" + *e + "' (expected 2015, 2018, 2021 or 2024)";
        opts.edition = *edition;
      } else if (auto c = option_value(arg, "--color", i, argc, argv, missing)) {
        if (missing) return "option '--color' needs a value";
        if (*c == "auto") {
          opts.color = Color::Auto;
        } else if (*c == "always") {
          opts.color = Color::Always;
        } else if (*c == "never") {
          opts.color = Color::Never;
        } else {
          return "unknown colour choice '" + *c + "' (expected auto, always or never)";
        }
      } else {
        return "unknown option '" + std::string(arg) + "'";
      }
    }
  }
  if (!opts.help && !opts.version && opts.files.empty()) {
    return "no input files (use - to read standard input)";
  }
  return std::nullopt;
}

// The edition a crate's files are read as when nothing chooses.
constexpr Edition kDefaultEdition = Edition::E2021;

struct Input {
  std::string name;  // as shown in diagnostics
  std::string text;
  // Files are crate roots whose modules are followed; standard input is not.
  bool crate_root = false;
  Edition edition = kDefaultEdition;
  // The Cargo.toml that chose the edition; empty when none did.
  std::string manifest;
};

// Reads every input before anything is expanded, so that an unreadable file
// stops the run before a line of output is written. Each file's edition is
// `edition` when given, else its crate's.
std::optional<std::string> read_inputs(const std::vector<std::string>& files,
                                       std::optional<Edition> edition, std::vector<Input>& inputs) {
  std::string errors;
  bool stdin_read = false;
  for (const std::string& file : files) {
    Input input;
    input.name = file == "-" ? "<stdin>" : file;
    std::optional<std::string> failure;
    if (file == "-") {
      // Standard input can be read once; a second `-` is empty.
      if (!stdin_read) failure = read_all(0, input.text);
      stdin_read = true;
    } else {
      input.crate_root = true;
      int fd = open_path(file, O_RDONLY | O_CLOEXEC | O_BINARY);
      if (fd < 0) {
        failure = std::string(std::strerror(open_error(file, errno)));
      } else {
        failure = read_all(fd, input.text);
        ::close(fd);
      }
    }
    if (edition) {
      input.edition = *edition;
    } else if (input.crate_root && !failure) {
      std::string manifest_error;
      if (std::optional<CrateEdition> found = crate_edition(file, manifest_error)) {
        input.edition = found->edition;
        input.manifest = found->manifest;
      } else if (!manifest_error.empty()) {
        failure = manifest_error;
      }
    }
    if (failure) {
      errors += std::string(kProgram) + ": " + input.name + ": " + *failure + "\n";
    } else if (auto bad = invalid_utf8_at(input.text)) {
      const TextPosition at = position_of(input.text, *bad);
      errors += std::string(kProgram) + ": " + input.name + ":" + std::to_string(at.line) + ":" +
                std::to_string(at.col) + ": not valid UTF-8 (byte " + hex_byte(input.text[*bad]) +
                ")\n";
    } else {
      inputs.push_back(std::move(input));
    }
  }
  if (!errors.empty()) return errors;
  return std::nullopt;
}

// The token listing of --tokens, line for line what the test crate's
// `dump!` macro writes for the same text:
//   Ident NAME            (`r#` kept on a raw one)
//   Punct C Joint|Alone
//   Literal TEXT          as written, suffix included
//   Open D ... Close D    D one of ( ) [ ] { } or None
// in pre-order. A literal's text spanning lines continues on lines that start
// with "| ", which no token line does.
void append_token_lines(std::string& out, const TokenStream& tokens) {
  for (const TokenTree& t : tokens) {
    switch (t.kind) {
      case TokenKind::Ident:
        out += "Ident ";
        if (t.raw) out += "r#";
        out += t.text;
        break;
      case TokenKind::Punct:
        out += "Punct ";
        out += t.ch;
        out += t.spacing == Spacing::Joint ? " Joint" : " Alone";
        break;
      case TokenKind::Literal:
        out += "Literal ";
        for (char c : t.text) {
          out += c;
          if (c == '\n') out += "| ";
        }
        break;
      case TokenKind::Group: {
        static constexpr std::string_view kOpen[] = {"(", "{", "[", "None"};
        static constexpr std::string_view kClose[] = {")", "}", "]", "None"};
        const auto d = static_cast<size_t>(t.delimiter);
        out += "Open ";
        out += kOpen[d];
        out += '\n';
        append_token_lines(out, t.stream);
        out += "Close ";
        out += kClose[d];
        break;
      }
    }
    out += '\n';
  }
}

bool write_all(FILE* stream, std::string_view text) {
  return text.empty() || std::fwrite(text.data(), 1, text.size(), stream) == text.size();
}

// Standard output, written in batches; in the formatted layout each batch
// goes through rustfmt when there is one, and is printed in the built-in
// layout when rustfmt cannot format it.
class Output {
 public:
  explicit Output(std::optional<std::string> rustfmt) : rustfmt_(std::move(rustfmt)) {}

  void add(std::string_view text) {
    batch_ += text;
    if (batch_.size() >= kBatchSize) flush();
  }

  // False when standard output could not be written.
  bool finish() {
    flush();
    if (std::fflush(stdout) != 0) ok_ = false;
    return ok_;
  }

 private:
  void flush() {
    if (batch_.empty()) return;
    std::optional<std::string> formatted;
    if (rustfmt_) formatted = run_rustfmt(*rustfmt_, batch_);
    if (!write_all(stdout, formatted ? *formatted : batch_)) ok_ = false;
    batch_.clear();
  }

  std::optional<std::string> rustfmt_;
  std::string batch_;
  bool ok_ = true;
};

// A file's place in the crate: where its modules' files are, its module
// path, and the files that led to it (the crate root first), to refuse a
// file that includes itself.
struct ModuleContext {
  ModuleDir dir;
  std::string prefix;  // "net::tcp::" for the file of module net::tcp
  std::vector<std::string> files;
};

// A `mod NAME;` of a file, with where it was declared.
struct ModuleRef {
  ModuleDecl decl;
  uint32_t line = 1;
  uint32_t col = 1;
  std::string source_line;
  uint32_t width = 1;
};

class Expander {
 public:
  Expander(const Options& opts, zarnel::Options derive_options, bool color, Output& out)
      : opts_(opts), derive_options_(derive_options), color_(color), out_(out) {}

  void expand(Input& input) {
    // The crate's modules are read as its root is.
    edition_ = input.edition;
    derive_options_.edition = input.edition;
    const std::string year(edition_name(input.edition));
    edition_from_ = opts_.edition ? "--edition " + year +
                                        " reads the file so: insert a space, or "
                                        "give an older edition"
                    : !input.manifest.empty()
                        ? "the file is read as edition " + year + ", as " + input.manifest +
                              " says: insert a space, or give --edition"
                        : "the file is read as edition " + year +
                              " when no Cargo.toml above it names one: insert a space, or "
                              "give --edition";
    root_note_ = input.manifest.empty() ? std::string()
                                        : " (edition " + std::string(edition_name(input.edition)) +
                                              ", from " + input.manifest + ")";
    if (!input.crate_root || opts_.tokens) {
      std::string text = std::move(input.text);
      expand_file(input.name, std::move(text), nullptr);
      return;
    }
    ModuleContext root{crate_root_dir(input.name), "", {input.name}};
    expand_file(input.name, std::move(input.text), &root);
  }

  bool failed() const { return failed_; }
  size_t items_found() const { return items_found_; }

 private:
  enum class Pass { Scan, Expand, ScanAndExpand };

  // Expands one file piece by piece, then the files of its modules. A file
  // that does not lex gives its error and no output: a file of more than
  // one piece is lexed whole first (piece by piece, keeping nothing but its
  // module declarations), so a bad token late in a large file does not leave
  // the expansions before it printed, and its header can count its items.
  void expand_file(const std::string& name, std::string text, const ModuleContext* context) {
    FileScan scan;
    scan.prefix = context != nullptr ? context->prefix : std::string();
    // Text of one piece moves into the piece's source map, uncopied.
    if (text.size() > kPieceSize && next_cut(text, 0, kPieceSize) < text.size()) {
      if (!each_piece(name, text, Pass::Scan, scan)) return;
      header(name, scan.items);
      each_piece(name, text, Pass::Expand, scan);
    } else if (!expand_piece(name, std::move(text), 1, Pass::ScanAndExpand, scan)) {
      return;
    }
    text = std::string();  // no longer needed
    if (context == nullptr) return;
    for (const ModuleRef& module : scan.modules) follow(name, module, *context);
  }

  struct FileScan {
    std::string prefix;
    size_t items = 0;
    std::vector<ModuleRef> modules;
    // The names `Error` is imported as in the pieces read so far: a file of
    // more than one piece knows in each piece those of the pieces before
    // (and its own), in both passes alike.
    std::vector<std::string> aliases;
  };

  bool each_piece(const std::string& name, std::string_view text, Pass pass, FileScan& scan) {
    size_t from = 0;
    uint32_t first_line = 1;
    scan.aliases.clear();
    do {
      const size_t cut = next_cut(text, from, kPieceSize);
      const std::string_view piece = text.substr(from, cut - from);
      if (!expand_piece(name, std::string(piece), first_line, pass, scan)) return false;
      for (char c : piece) first_line += c == '\n';
      from = cut;
    } while (from < text.size());
    return true;
  }

  bool expand_piece(const std::string& name, std::string piece, uint32_t first_line, Pass pass,
                    FileScan& scan) {
    SourceMap map;
    const uint32_t file = map.add_file(name, std::move(piece));
    LexResult lexed = lex_file(map, file, edition_);
    if (!lexed.ok()) {
      const LexError& e = *lexed.error;
      Location at;
      at.file = name;
      at.line = first_line + e.pos.line - 1;
      at.col = e.pos.col;
      at.source_line = map.line_text(file, e.pos.line);
      at.width = 1;
      std::string message = e.message;
      if (e.reserved_since != Edition::Any) {
        // Text that lexes in older editions: say which this file is read as.
        message += " (reserved since Rust " + std::string(edition_name(e.reserved_since)) +
                   ", and " + edition_from_ + ")";
      }
      report(message, at);
      return false;
    }
    if (opts_.tokens) {
      if (pass == Pass::Scan) return true;
      std::string lines;
      append_token_lines(lines, lexed.tokens);
      out_.add(lines);
      return true;
    }
    FileItems found = find_items(lexed.tokens, scan.aliases);
    scan.aliases.insert(scan.aliases.end(), found.aliases.begin(), found.aliases.end());
    if (pass != Pass::Expand) {
      scan.items += found.deriving.size();
      for (ModuleDecl& decl : found.modules) {
        ModuleRef ref;
        if (const SpanInfo* at = map.info(decl.name_span)) {
          ref.line = first_line + at->start.line - 1;
          ref.col = at->start.col;
          ref.source_line = std::string(map.line_text(file, at->start.line));
          ref.width = at->end.line == at->start.line && at->end.col > at->start.col
                          ? at->end.col - at->start.col
                          : 1;
        }
        ref.decl = std::move(decl);
        scan.modules.push_back(std::move(ref));
      }
    }
    if (pass == Pass::Scan) return true;
    if (pass == Pass::ScanAndExpand) header(name, scan.items);
    for (const SkippedItem& item : found.skipped) {
      const SpanInfo* at = map.info(item.name);
      const std::string line = name + ":" +
                               std::to_string(at ? first_line + at->start.line - 1 : first_line) +
                               ": " + scan.prefix + item.path + " derives Error inside " +
                               std::string(item.inside) + ": not expanded\n";
      if (opts_.plain || opts_.tokens) {
        std::fprintf(stderr, "%s: note: %s", kProgram.data(), line.c_str());
      } else {
        out_.add("// " + line);
      }
    }
    items_found_ += found.deriving.size();
    for (DerivingItem& item : found.deriving) {
      Result<TokenStream> decoded = derive_error(item.tokens, derive_options_);
      if (!decoded) {
        // The engine's own fault: said at the derive, with nothing printed
        // for the item, and the run fails.
        const Error& fault = decoded.error();
        report("zarnel: " + fault.message + "; please report it",
               locate(map, file, first_line, CompileError{fault.message, fault.start, fault.end},
                      item));
        continue;
      }
      const TokenStream& answer = decoded.value();
      for (const CompileError& e : compile_errors(answer)) {
        report(e.message, locate(map, file, first_line, e, item));
      }
      if (opts_.plain) {
        std::string line = to_text(answer);
        line += '\n';
        out_.add(line);
        continue;
      }
      std::string text = "// expansion of " + scan.prefix + item.path + " (" + name + ":";
      const SpanInfo* at = map.info(item.name);
      text += std::to_string(at ? first_line + at->start.line - 1 : first_line);
      text += ')';
      if (!item.condition.empty()) {
        text += ", in effect when cfg(" + item.condition + ") holds";
      }
      text += '\n';
      text += to_source(answer);
      if (text.back() != '\n') text += '\n';
      text += '\n';
      out_.add(text);
    }
    return true;
  }

  // `// FILE: N deriving items`, in the readable layout; a crate root's
  // says which Cargo.toml chose its edition, if one did.
  void header(const std::string& name, size_t items) {
    if (opts_.plain || opts_.tokens) return;
    std::string text = "// " + name + ": ";
    if (items == 0) {
      text += "no deriving items";
    } else {
      text += std::to_string(items);
      text += items == 1 ? " deriving item" : " deriving items";
    }
    text += root_note_;
    root_note_.clear();
    text += items == 0 ? "\n\n" : "\n";
    out_.add(text);
  }

  // Finds, reads and expands the file of one `mod NAME;` of `parent`.
  void follow(const std::string& parent, const ModuleRef& module, const ModuleContext& context) {
    const ModuleDecl& decl = module.decl;
    Location at;
    at.file = parent;
    at.line = module.line;
    at.col = module.col;
    at.source_line = module.source_line;
    at.width = module.width;

    std::vector<ModuleCandidate> candidates = module_candidates(context.dir, decl);
    std::vector<ModuleCandidate*> present;
    for (ModuleCandidate& c : candidates) {
      std::error_code ec;
      if (std::filesystem::exists(c.file, ec)) present.push_back(&c);
    }
    if (present.size() > 1) {
      report("file for module `" + decl.name + "` found at both \"" + present[0]->file.string() +
                 "\" and \"" + present[1]->file.string() + "\": delete or rename one of them",
             at);
      return;
    }
    if (present.empty()) {
      std::string tried;
      for (size_t i = 0; i < candidates.size(); ++i) {
        if (i > 0) tried += " or ";
        tried += "\"" + candidates[i].file.string() + "\"";
      }
      if (decl.conditional) {
        // The compiler never looks for it while the condition fails.
        skipped(parent, module, "no file " + tried + ", not followed as it is behind #[cfg]");
        return;
      }
      report("file not found for module `" + decl.name + "`: create " + tried, at);
      return;
    }
    const ModuleCandidate& found = *present[0];
    const std::string name = found.file.string();
    if (context.files.size() >= kMaxModuleDepth) {
      report("module files nest more than " + std::to_string(kMaxModuleDepth) + " deep: `" +
                 decl.name + "` is not followed",
             at);
      return;
    }
    // The same file under any name: `equivalent` compares what the names
    // lead to (device and inode, or the file index on Windows).
    for (size_t i = 0; i < context.files.size(); ++i) {
      std::error_code ec;
      if (std::filesystem::equivalent(found.file, context.files[i], ec)) {
        std::string chain;
        for (size_t k = i; k < context.files.size(); ++k) chain += context.files[k] + " -> ";
        report("circular modules: " + chain + name, at);
        return;
      }
    }
    std::string text;
    if (auto failure = read_module_file(found.file, text)) {
      report("couldn't read \"" + name + "\": " + *failure, at);
      return;
    }
    if (auto bad = invalid_utf8_at(text)) {
      const TextPosition pos = position_of(text, *bad);
      Location where;
      where.file = name;
      where.line = pos.line;
      where.col = pos.col;
      where.source_line = pos.line_before;
      report("not valid UTF-8 (byte " + hex_byte(text[*bad]) + ")", where);
      return;
    }
    ModuleContext inner{found.inner, context.prefix + decl.path + "::", context.files};
    inner.files.push_back(name);
    expand_file(name, std::move(text), &inner);
  }

  // A module that is not followed, in the readable layout.
  void skipped(const std::string& parent, const ModuleRef& module, const std::string& why) {
    if (opts_.plain) return;
    out_.add("// " + parent + ":" + std::to_string(module.line) + ": mod " + module.decl.name +
             ": " + why + "\n\n");
  }

  // The range of a compile error: from its start span's beginning to its
  // end span's end. A span at the call site has no place in the source; the
  // compiler shows those at the derive's `Error` path.
  Location locate(const SourceMap& map, uint32_t file, uint32_t first_line, const CompileError& e,
                  const DerivingItem& item) const {
    const SpanInfo* start = map.info(e.start);
    const SpanInfo* end = map.info(e.end);
    if (start == nullptr) {
      start = map.info(item.derive_first);
      end = map.info(item.derive_last);
    }
    Location at;
    at.file = map.file(file).name;
    if (start == nullptr) {
      at.line = first_line;
      at.col = 1;
      return at;
    }
    if (end == nullptr) end = start;
    at.line = first_line + start->start.line - 1;
    at.col = start->start.col;
    at.source_line = map.line_text(file, start->start.line);
    if (end->end.line == start->start.line && end->end.col > start->start.col) {
      at.width = end->end.col - start->start.col;
    } else if (end->end.line > start->start.line) {
      // Several lines: underline the rest of the first.
      const uint32_t chars = char_count(at.source_line);
      at.width = chars >= start->start.col ? chars - start->start.col + 1 : 1;
    } else {
      at.width = 1;
    }
    return at;
  }

  void report(std::string_view message, const Location& at) {
    failed_ = true;
    std::string text;
    render_error(text, message, at, opts_.message_format, color_);
    // Diagnostics and output share no buffer; keep them in order on a
    // terminal that shows both.
    write_all(stderr, text);
  }

  const Options& opts_;
  zarnel::Options derive_options_;
  // The edition of the crate being read, and how it was chosen, as an
  // error at text it reserves says it.
  Edition edition_ = kDefaultEdition;
  std::string edition_from_;
  std::string root_note_;  // for the crate root's header
  bool color_;
  Output& out_;
  bool failed_ = false;
  size_t items_found_ = 0;
};

// What the derive is told about the compiler: the options given, the rest
// as the rustc on PATH would have it. Returns the line that says so.
std::string decide(const Options& opts, zarnel::Options& derive_options) {
  std::string from;
  if (!opts.provide || !opts.core_error) {
    const char* bootstrap = std::getenv("RUSTC_BOOTSTRAP");
    const std::optional<std::string> version = rustc_version_output();
    const CompilerChoice choice = choice_from_version(version ? *version : std::string(),
                                                      bootstrap != nullptr && *bootstrap != '\0');
    derive_options.provide = choice.provide;
    derive_options.core_error = choice.core_error;
    from = choice.release.empty() ? "a current stable compiler (no rustc on PATH)"
                                  : "rustc " + choice.release + " (the rustc on PATH)";
    if (opts.provide || opts.core_error) from += " and the options given";
  } else {
    from = "the options given";
  }
  if (opts.provide) derive_options.provide = *opts.provide;
  if (opts.core_error) derive_options.core_error = *opts.core_error;
  return "// expanded as for " + from + ": " +
         (derive_options.core_error ? "::core::error::Error" : "::zarnel::__private::Error") +
         (derive_options.provide ? ", provide methods" : ", no provide methods") + "\n\n";
}

int run(int argc, char** argv) {
  Options opts;
  if (auto usage = parse_args(argc, argv, opts)) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", kProgram.data(),
                 usage->c_str(), kProgram.data());
    return 2;
  }
  if (opts.help) {
    write_all(stdout, kUsage);
    return std::fflush(stdout) == 0 ? 0 : 2;
  }
  if (opts.version) {
    std::printf("%s %s\n", kProgram.data(), ZARNEL_VERSION);
    return std::fflush(stdout) == 0 ? 0 : 2;
  }

  std::vector<Input> inputs;
  if (auto errors = read_inputs(opts.files, opts.edition, inputs)) {
    write_all(stderr, *errors);
    return 2;
  }

  bool color = false;
  switch (opts.color) {
    case Color::Always: color = true; break;
    case Color::Never: color = false; break;
    case Color::Auto: color = ::isatty(2) == 1 && std::getenv("NO_COLOR") == nullptr; break;
  }

  std::optional<std::string> rustfmt;
  if (!opts.plain && !opts.tokens && opts.format) rustfmt = find_rustfmt();
  Output out(std::move(rustfmt));
  zarnel::Options derive_options;
  if (!opts.tokens) {
    const std::string line = decide(opts, derive_options);
    if (!opts.plain) out.add(line);
  }
  Expander expander(opts, derive_options, color, out);
  for (Input& input : inputs) expander.expand(input);
  if (!out.finish()) {
    std::fprintf(stderr, "%s: error writing standard output: %s\n", kProgram.data(),
                 std::strerror(errno));
    return 2;
  }
  // The readable layout counts each file's items in its header.
  if (opts.plain && expander.items_found() == 0 && !expander.failed()) {
    std::fprintf(stderr, "%s: no struct, enum or union derives Error in the files read\n",
                 kProgram.data());
  }
  return expander.failed() ? 1 : 0;
}

}  // namespace
}  // namespace zarnel::tool

extern "C" int zarnel_expand_main(int argc, char** argv) {
  zarnel::tool::binary_stdio();
  // Whatever was printed before stays; the status says the run failed.
  try {
    return zarnel::tool::run(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fputs("zarnel-expand: out of memory; expand fewer or smaller files at a time\n", stderr);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zarnel-expand: internal error: %s; please report it\n", e.what());
  }
  return 1;
}
