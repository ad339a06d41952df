#include "tools/diagnostic.h"

namespace zarnel::tool {
namespace {

constexpr std::string_view kBoldRed = "\x1b[1;31m";
constexpr std::string_view kBoldBlue = "\x1b[1;34m";
constexpr std::string_view kBold = "\x1b[1m";
constexpr std::string_view kReset = "\x1b[0m";

void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void paint(std::string& out, bool color, std::string_view style,
           std::string_view text) {
  if (color) out += style;
  out += text;
  if (color) out += kReset;
}

}  // namespace

std::string string_literal_value(std::string_view lit) {
  if (lit.size() >= 2 && lit.front() == 'r') {
    size_t hashes = 0;
    while (1 + hashes < lit.size() && lit[1 + hashes] == '#') ++hashes;
    const size_t body = 2 + hashes;
    if (lit.size() >= body + 1 + hashes && lit[1 + hashes] == '"') {
      return std::string(lit.substr(body, lit.size() - body - 1 - hashes));
    }
    return std::string(lit);
  }
  if (lit.size() < 2 || lit.front() != '"' || lit.back() != '"') {
    return std::string(lit);
  }
  std::string out;
  const std::string_view s = lit.substr(1, lit.size() - 2);
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    const char e = s[++i];
    switch (e) {
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case '0': out += '\0'; break;
      case '\\': out += '\\'; break;
      case '\'': out += '\''; break;
      case '"': out += '"'; break;
      case 'x':
        if (i + 2 < s.size() && hex_digit(s[i + 1]) >= 0 &&
            hex_digit(s[i + 2]) >= 0) {
          out += static_cast<char>(hex_digit(s[i + 1]) * 16 + hex_digit(s[i + 2]));
          i += 2;
        }
        break;
      case 'u': {
        // \u{XXXX}
        size_t close = s.find('}', i);
        if (i + 1 < s.size() && s[i + 1] == '{' && close != std::string_view::npos) {
          uint32_t cp = 0;
          for (size_t k = i + 2; k < close; ++k) {
            if (s[k] == '_') continue;
            int d = hex_digit(s[k]);
            if (d < 0) break;
            cp = cp * 16 + static_cast<uint32_t>(d);
          }
          append_utf8(out, cp);
          i = close;
        }
        break;
      }
      case '\n':
        // A line continuation: the newline and the next line's leading
        // whitespace are not part of the value.
        while (i + 1 < s.size() &&
               (s[i + 1] == ' ' || s[i + 1] == '\t' || s[i + 1] == '\n' ||
                s[i + 1] == '\r')) {
          ++i;
        }
        break;
      default:
        out += '\\';
        out += e;
    }
  }
  return out;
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
  uint32_t n = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) != 0x80) ++n;
  }
  return n;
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
    if ((c & 0xC0) == 0x80) continue;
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
