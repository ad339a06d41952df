#include "tools/diagnostic.h"

#include "core/literal.h"
#include "core/utf8.h"

namespace zarnel::tool {
namespace {

constexpr std::string_view kBoldRed = "\x1b[1;31m";
constexpr std::string_view kBoldBlue = "\x1b[1;34m";
constexpr std::string_view kBold = "\x1b[1m";
constexpr std::string_view kReset = "\x1b[0m";

void paint(std::string& out, bool color, std::string_view style,
           std::string_view text) {
  if (color) out += style;
  out += text;
  if (color) out += kReset;
}

}  // namespace

std::string string_literal_value(std::string_view lit) {
  return string_value(lit).value_or(std::string(lit));
}

std::vector<CompileError> compile_errors(const TokenStream& answer) {
  std::vector<CompileError> found;
  const TokenTree* p = answer.begin();
  const TokenTree* end = answer.end();
  // `::` `core` `::` `compile_error` `!` `{ "message" }`
  for (; p != end; ++p) {
    if (end - p < 8) break;
    if (p[0].is_punct(':') && p[1].is_punct(':') && p[2].is_keyword("core") &&
        p[3].is_punct(':') && p[4].is_punct(':') &&
        p[5].is_keyword("compile_error") && p[6].is_punct('!') &&
        p[7].is_group(Delimiter::Brace) && p[7].stream.size() == 1 &&
        p[7].stream[0].is_literal()) {
      const TokenTree& lit = p[7].stream[0];
      found.push_back(
          CompileError{string_literal_value(lit.text), p[0].span, lit.span});
      p += 7;
    }
  }
  return found;
}

uint32_t char_count(std::string_view text) {
  return static_cast<uint32_t>(utf8::count(text));
}

void render_error(std::string& out, std::string_view message,
                  const Location& at, MessageFormat format, bool color) {
  const std::string line = std::to_string(at.line);
  const std::string col = std::to_string(at.col);
  if (format == MessageFormat::Short) {
    out += at.file;
    out += ':';
    out += line;
    out += ':';
    out += col;
    out += ": ";
    paint(out, color, kBoldRed, "error");
    paint(out, color, kBold, std::string(": ") + std::string(message));
    out += '\n';
    return;
  }

  paint(out, color, kBoldRed, "error");
  paint(out, color, kBold, std::string(": ") + std::string(message));
  out += '\n';

  const std::string pad(line.size(), ' ');
  out += pad;
  paint(out, color, kBoldBlue, "--> ");
  out += at.file;
  out += ':';
  out += line;
  out += ':';
  out += col;
  out += '\n';

  paint(out, color, kBoldBlue, pad + " |");
  out += '\n';
  paint(out, color, kBoldBlue, line + " |");
  if (!at.source_line.empty()) {
    out += ' ';
    out += at.source_line;
  }
  out += '\n';

  // The underline keeps the tabs of the source line so that it lines up.
  std::string indent;
  uint32_t seen = 0;
  for (size_t i = 0; i < at.source_line.size() && seen + 1 < at.col; ++i) {
    const unsigned char c = static_cast<unsigned char>(at.source_line[i]);
    if (utf8::is_continuation(c)) continue;
    indent += c == '\t' ? '\t' : ' ';
    ++seen;
  }
  while (seen + 1 < at.col) {
    indent += ' ';
    ++seen;
  }
  paint(out, color, kBoldBlue, pad + " |");
  out += ' ';
  out += indent;
  paint(out, color, kBoldRed, std::string(at.width == 0 ? 1 : at.width, '^'));
  out += "\n\n";
}

}  // namespace zarnel::tool
