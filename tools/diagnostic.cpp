#include "tools/diagnostic.h"

#include <algorithm>

#include "core/literal.h"
#include "core/utf8.h"

namespace zarnel::tool {
namespace {

constexpr std::string_view kBoldRed = "\x1b[1;31m";
constexpr std::string_view kBoldBlue = "\x1b[1;34m";
constexpr std::string_view kBold = "\x1b[1m";
constexpr std::string_view kReset = "\x1b[0m";

void paint(std::string& out, bool color, std::string_view style, std::string_view text) {
  if (color) out += style;
  out += text;
  if (color) out += kReset;
}

// The byte offset of character `chars` of UTF-8 `text` (its size past the
// end).
size_t byte_of_char(std::string_view text, size_t chars) {
  size_t seen = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (utf8::is_continuation(static_cast<unsigned char>(text[i]))) continue;
    if (seen++ == chars) return i;
  }
  return text.size();
}

// The characters [left, right) of a source line that the human format
// shows, cut as the compiler cuts a line too long for its 140 columns
// (gutter included) around a span without a label: deep indentation goes
// first, then the span is centred, each with six characters to spare. Each
// cut end shows `...` over its first or last three characters.
struct ShownPart {
  size_t left = 0;
  size_t right = 0;
};

ShownPart shown_part(std::string_view line, size_t gutter, size_t span_left, size_t span_right) {
  constexpr size_t kColumns = 140;
  constexpr size_t kSpare = 6;
  const size_t width = kColumns > gutter ? kColumns - gutter : 1;
  size_t indent = 0;
  while (indent < line.size() && (line[indent] == ' ' || line[indent] == '\t')) ++indent;
  if (indent == line.size()) indent = 0;  // a blank line has no indentation to drop
  indent = indent > kSpare ? indent - kSpare : 0;
  span_left = span_left > kSpare ? span_left - kSpare : 0;
  span_right += kSpare;
  const size_t chars = char_count(line);
  ShownPart part;
  part.left = indent > 20 ? indent - 16 : 0;
  part.right = chars > part.left ? chars : part.left;
  if (part.right - part.left <= width) return part;
  if (span_right <= indent + width) {
    part.left = indent;
  } else if (span_right - span_left <= width) {
    const size_t padding = (width - (span_right - span_left)) / 2;
    part.left = span_left > padding ? span_left - padding : 0;
  } else {
    part.left = span_left;
    part.right = span_right;
    return part;
  }
  part.right = part.left + width;
  return part;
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
    if (p[0].is_punct(':') && p[1].is_punct(':') && p[2].is_keyword("core") && p[3].is_punct(':') &&
        p[4].is_punct(':') && p[5].is_keyword("compile_error") && p[6].is_punct('!') &&
        p[7].is_group(Delimiter::Brace) && p[7].stream.size() == 1 && p[7].stream[0].is_literal()) {
      const TokenTree& lit = p[7].stream[0];
      found.push_back(CompileError{string_literal_value(lit.text), p[0].span, lit.span});
      p += 7;
    }
  }
  return found;
}

uint32_t char_count(std::string_view text) { return static_cast<uint32_t>(utf8::count(text)); }

void render_error(std::string& out, std::string_view message, const Location& at,
                  MessageFormat format, bool color) {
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
  // A long line shows only the part around the span, with `...` over the
  // first or last three characters of a cut end.
  const std::string_view source = at.source_line;
  const size_t span_left = at.col > 0 ? at.col - 1 : 0;
  const size_t width = at.width == 0 ? 1 : at.width;
  const size_t chars = char_count(source);
  const ShownPart part = shown_part(source, line.size() + 3, span_left, span_left + width);
  const bool cut_left = part.left > 0;
  const bool cut_right = part.right < chars;
  const size_t from = byte_of_char(source, cut_left ? part.left + 3 : part.left);
  const size_t to = std::max(from, byte_of_char(source, cut_right ? part.right - 3 : chars));
  if (!source.empty()) {
    out += ' ';
    if (cut_left) out += "...";
    out += source.substr(from, to - from);
    if (cut_right) out += "...";
  }
  out += '\n';

  // The underline keeps the tabs of the source line so that it lines up.
  std::string indent(cut_left ? 3 : 0, ' ');
  size_t seen = cut_left ? part.left + 3 : part.left;
  for (size_t i = from; i < source.size() && seen < span_left; ++i) {
    const unsigned char c = static_cast<unsigned char>(source[i]);
    if (utf8::is_continuation(c)) continue;
    indent += c == '\t' ? '\t' : ' ';
    ++seen;
  }
  while (seen < span_left) {
    indent += ' ';
    ++seen;
  }
  paint(out, color, kBoldBlue, pad + " |");
  out += ' ';
  out += indent;
  paint(out, color, kBoldRed, std::string(width, '^'));
  out += "\n\n";
}

}  // namespace zarnel::tool
