// zarnel-expand: runs the Error derive over Rust source files and prints
// what it generates, with the compiler's diagnostics for what it refuses.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/lexer.h"
#include "host/printer.h"
#include "host/source_map.h"
#include "src/lib.h"
#include "tools/diagnostic.h"
#include "tools/items.h"
#include "tools/platform.h"
#include "tools/rustfmt.h"
#include "tools/split.h"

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

constexpr std::string_view kUsage =
    "Usage: zarnel-expand [OPTIONS] FILE...\n"
    "\n"
    "Runs #[derive(Error)] over every struct, enum and union of the Rust\n"
    "source FILEs that derives it (at top level and in inline modules) and\n"
    "prints the generated impls. A FILE of - reads standard input.\n"
    "\n"
    "Options:\n"
    "      --plain                one line per deriving item: the canonical\n"
    "                             token text of what the derive returned\n"
    "      --no-format            print the built-in layout instead of piping\n"
    "                             the expansion through rustfmt\n"
    "      --tokens               print the tokens of each FILE instead, one a\n"
    "                             line, as the compiler hands them to a macro\n"
    "      --message-format=FMT   diagnostics as 'human' (default) or 'short'\n"
    "                             (FILE:LINE:COL: error: MESSAGE)\n"
    "      --color=WHEN           colour diagnostics: 'auto' (default: when\n"
    "                             standard error is a terminal and NO_COLOR is\n"
    "                             unset), 'always' or 'never'\n"
    "  -h, --help                 print this help and exit\n"
    "  -V, --version              print the version and exit\n"
    "\n"
    "Exit status: 0 when every derive succeeded; 1 when a derive reported a\n"
    "compile error or an input does not lex; 2 on usage or input errors.\n";

enum class Color { Auto, Always, Never };

struct Options {
  bool plain = false;
  bool format = true;
  bool tokens = false;
  MessageFormat message_format = MessageFormat::Human;
  Color color = Color::Auto;
  bool help = false;
  bool version = false;
  std::vector<std::string> files;
};

// The value of `--name=value` or `--name value`; nullopt when `arg` is not
// this option. Sets `missing` when the value is absent.
std::optional<std::string> option_value(std::string_view arg,
                                        std::string_view name, int& i,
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

bool valid_utf8(std::string_view s) {
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (n - i < len) return false;
    for (size_t k = 1; k < len; ++k) {
      const unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if (len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) return false;
    if (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) return false;
    i += len;
  }
  return true;
}

struct Input {
  std::string name;  // as shown in diagnostics
  std::string text;
};

// Reads all of `fd`; on failure, errno's message.
std::optional<std::string> read_all(int fd, std::string& text) {
  struct stat st {};
  if (::fstat(fd, &st) == 0) {
    if (S_ISDIR(st.st_mode)) return std::string(std::strerror(EISDIR));
    if (S_ISREG(st.st_mode) && st.st_size > 0) {
      text.reserve(static_cast<size_t>(st.st_size));
    }
  }
  char buffer[1 << 16];
  while (true) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<size_t>(n));
    } else if (n == 0) {
      return std::nullopt;
    } else if (errno != EINTR) {
      return std::string(std::strerror(errno));
    }
  }
}

// Reads every input before anything is expanded, so that an unreadable file
// stops the run before a line of output is written.
std::optional<std::string> read_inputs(const std::vector<std::string>& files,
                                       std::vector<Input>& inputs) {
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
      int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_BINARY);
      if (fd < 0) {
        const int error = errno;
        // Windows refuses to open a directory, where POSIX opens it and
        // fails the read.
        struct stat st {};
        const bool dir = ::stat(file.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        failure = std::string(std::strerror(dir ? EISDIR : error));
      } else {
        failure = read_all(fd, input.text);
        ::close(fd);
      }
    }
    if (failure) {
      errors += std::string(kProgram) + ": " + input.name + ": " + *failure + "\n";
    } else if (!valid_utf8(input.text)) {
      errors += std::string(kProgram) + ": " + input.name + ": not valid UTF-8\n";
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

class Expander {
 public:
  Expander(const Options& opts, bool color, Output& out)
      : opts_(opts), color_(color), out_(out) {}

  // Expands one input piece by piece. A file that does not lex gives its
  // error and no output: a file of more than one piece is lexed whole first
  // (piece by piece, keeping nothing), so a bad token late in a large file
  // does not leave the expansions before it printed.
  void expand(const Input& input) {
    const bool pieces = input.text.size() > kPieceSize;
    if (pieces && !each_piece(input, /*check_only=*/true)) return;
    each_piece(input, /*check_only=*/false);
  }

  bool failed() const { return failed_; }

 private:
  bool each_piece(const Input& input, bool check_only) {
    const std::string_view text = input.text;
    size_t from = 0;
    uint32_t first_line = 1;
    do {
      const size_t cut = next_cut(text, from, kPieceSize);
      const std::string_view piece = text.substr(from, cut - from);
      if (!expand_piece(input.name, piece, first_line, check_only)) return false;
      for (char c : piece) first_line += c == '\n';
      from = cut;
    } while (from < text.size());
    return true;
  }

  bool expand_piece(const std::string& name, std::string_view piece,
                    uint32_t first_line, bool check_only) {
    SourceMap map;
    const uint32_t file = map.add_file(name, std::string(piece));
    LexResult lexed = lex_file(map, file);
    if (!lexed.ok()) {
      const LexError& e = *lexed.error;
      Location at;
      at.file = name;
      at.line = first_line + e.pos.line - 1;
      at.col = e.pos.col;
      at.source_line = map.line_text(file, e.pos.line);
      at.width = 1;
      report(e.message, at);
      return false;
    }
    if (check_only) return true;
    if (opts_.tokens) {
      std::string lines;
      append_token_lines(lines, lexed.tokens);
      out_.add(lines);
      return true;
    }
    for (DerivingItem& item : find_deriving_items(lexed.tokens)) {
      const TokenStream answer = derive_error(item.tokens);
      for (const CompileError& e : compile_errors(answer)) {
        report(e.message, locate(map, file, first_line, e, item));
      }
      if (opts_.plain) {
        std::string line = to_text(answer);
        line += '\n';
        out_.add(line);
        continue;
      }
      std::string text = "// expansion of " + item.path + " (" + name + ":";
      const SpanInfo* at = map.info(item.name);
      text += std::to_string(at ? first_line + at->start.line - 1 : first_line);
      text += ")\n";
      text += to_source(answer);
      if (text.back() != '\n') text += '\n';
      text += '\n';
      out_.add(text);
    }
    return true;
  }

  // The range of a compile error: from its start span's beginning to its
  // end span's end. A span at the call site has no place in the source; the
  // compiler shows those at the derive's `Error` path.
  Location locate(const SourceMap& map, uint32_t file, uint32_t first_line,
                  const CompileError& e, const DerivingItem& item) const {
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
    write_all(stderr, text);
  }

  const Options& opts_;
  bool color_;
  Output& out_;
  bool failed_ = false;
};

int run(int argc, char** argv) {
  Options opts;
  if (auto usage = parse_args(argc, argv, opts)) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n",
                 kProgram.data(), usage->c_str(), kProgram.data());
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
  if (auto errors = read_inputs(opts.files, inputs)) {
    write_all(stderr, *errors);
    return 2;
  }

  bool color = false;
  switch (opts.color) {
    case Color::Always: color = true; break;
    case Color::Never: color = false; break;
    case Color::Auto:
      color = ::isatty(2) == 1 && std::getenv("NO_COLOR") == nullptr;
      break;
  }

  std::optional<std::string> rustfmt;
  if (!opts.plain && !opts.tokens && opts.format) rustfmt = find_rustfmt();
  Output out(std::move(rustfmt));
  Expander expander(opts, color, out);
  for (Input& input : inputs) {
    expander.expand(input);
    input.text = std::string();  // no longer needed
  }
  if (!out.finish()) {
    std::fprintf(stderr, "%s: error writing standard output: %s\n",
                 kProgram.data(), std::strerror(errno));
    return 2;
  }
  return expander.failed() ? 1 : 0;
}

}  // namespace
}  // namespace zarnel::tool

int main(int argc, char** argv) {
  zarnel::tool::binary_stdio();
  return zarnel::tool::run(argc, argv);
}
