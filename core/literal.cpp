#include "core/literal.h"

#include "core/ascii.h"
#include "core/opt.h"
#include "core/unicode_escape.h"
#include "core/utf8.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zarnel {
namespace {

using ascii::hex_value;
using ascii::is_digit;
constexpr auto is_hex = ascii::is_hex_digit;

// Suffixes are identifiers; any non-ASCII byte is taken as part of one (the
// lexer has already decided where the token ends).
bool is_ident_start(char c) {
  auto u = static_cast<unsigned char>(c);
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || u >= 0x80;
}

bool is_ident_continue(char c) { return is_ident_start(c) || is_digit(c); }

bool valid_suffix(std::string_view s) {
  if (s.empty()) return true;
  if (!is_ident_start(s[0])) return false;
  for (char c : s.substr(1)) {
    if (!is_ident_continue(c)) return false;
  }
  return true;
}

// What the contents of a quoted literal may hold.
enum class Body : uint8_t {
  Str,    // any character; \x up to 7F; \u{..}; line continuations
  Bytes,  // ASCII only; \x up to FF; no \u
  CStr,   // like Str but \x up to FF and no NUL
  Char,   // one character; tab, newline and CR must be escaped
  Byte,   // one ASCII character or byte escape
};

bool is_byte_body(Body b) { return b == Body::Bytes || b == Body::Byte; }
bool is_single(Body b) { return b == Body::Char || b == Body::Byte; }

// Resolves the escapes of a non-raw literal's contents. `out` may be null
// when only validity matters. Counts the characters (or bytes) produced, for
// the one-character literals.
bool unescape(std::string_view s, Body mode, std::string* out, size_t& count) {
  size_t i = 0;
  const size_t n = s.size();
  count = 0;
  while (i < n) {
    char c = s[i];
    if (c == '\\') {
      if (++i >= n) return false;
      char e = s[i++];
      switch (e) {
        case 'n':
          if (out) out->push_back('\n');
          break;
        case 'r':
          if (out) out->push_back('\r');
          break;
        case 't':
          if (out) out->push_back('\t');
          break;
        case '\\':
          if (out) out->push_back('\\');
          break;
        case '\'':
          if (out) out->push_back('\'');
          break;
        case '"':
          if (out) out->push_back('"');
          break;
        case '0':
          if (mode == Body::CStr) return false;
          if (out) out->push_back('\0');
          break;
        case 'x': {
          if (i + 2 > n || !is_hex(s[i]) || !is_hex(s[i + 1])) return false;
          int v = hex_value(s[i]) * 16 + hex_value(s[i + 1]);
          i += 2;
          if ((mode == Body::Str || mode == Body::Char) && v > 0x7F) {
            return false;
          }
          if (mode == Body::CStr && v == 0) return false;
          if (out) out->push_back(static_cast<char>(v));
          break;
        }
        case 'u': {
          if (is_byte_body(mode)) return false;
          if (i >= n || s[i] != '{') return false;
          ++i;
          uint32_t v = 0;
          int digits = 0;
          bool closed = false;
          while (i < n) {
            char d = s[i++];
            if (d == '}') {
              closed = true;
              break;
            }
            if (d == '_') {
              if (digits == 0) return false;
              continue;
            }
            if (!is_hex(d) || ++digits > 6) return false;
            v = v * 16 + static_cast<uint32_t>(hex_value(d));
          }
          if (!closed || digits == 0) return false;
          if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return false;
          if (mode == Body::CStr && v == 0) return false;
          if (out) utf8::append(*out, v);
          break;
        }
        case '\n':
        case '\r': {
          // A line continuation: the newline and the leading whitespace of
          // the next line vanish.
          if (is_single(mode)) return false;
          if (e == '\r' && (i >= n || s[i] != '\n')) return false;
          while (i < n && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) {
            ++i;
          }
          continue;  // produces nothing
        }
        default: return false;
      }
      ++count;
      continue;
    }
    if (c == '\r') {
      // Only as part of a CRLF line ending, which reads as a newline.
      if (is_single(mode) || i + 1 >= n || s[i + 1] != '\n') return false;
      if (out) out->push_back('\n');
      i += 2;
      ++count;
      continue;
    }
    if (is_single(mode) && (c == '\n' || c == '\t' || c == '\'')) {
      return false;
    }
    auto u = static_cast<unsigned char>(c);
    if (is_byte_body(mode) && u >= 0x80) return false;
    if (mode == Body::CStr && c == '\0') return false;
    if (out) out->push_back(c);
    if (!utf8::is_continuation(u)) ++count;  // count characters, not UTF-8 bytes
    ++i;
  }
  return true;
}

// The pieces of a quoted literal.
struct Quoted {
  LiteralKind kind = LiteralKind::Invalid;
  bool raw = false;
  // No escape and no carriage return in the body: its bytes are the value.
  bool verbatim = false;
  std::string_view body;
};

// Splits a string, byte string, C string, char or byte literal into its
// pieces and checks the contents; Invalid if it is none of them.
Quoted split_quoted(std::string_view text) {
  Quoted q;
  size_t i = 0;
  LiteralKind kind = LiteralKind::Str;
  if (i < text.size() && (text[i] == 'b' || text[i] == 'c')) {
    kind = text[i] == 'b' ? LiteralKind::ByteStr : LiteralKind::CStr;
    ++i;
  }
  if (i < text.size() && text[i] == 'r') {
    q.raw = true;
    ++i;
  }
  if (i >= text.size()) return q;

  if (q.raw) {
    size_t hashes = 0;
    while (i < text.size() && text[i] == '#') {
      ++hashes;
      ++i;
    }
    if (i >= text.size() || text[i] != '"') return q;
    size_t body_start = ++i;
    // The first quote followed by as many hashes ends the literal.
    for (; i < text.size(); ++i) {
      if (text[i] != '"') continue;
      size_t h = 0;
      while (h < hashes && i + 1 + h < text.size() && text[i + 1 + h] == '#') {
        ++h;
      }
      if (h == hashes) break;
    }
    if (i >= text.size()) return q;
    std::string_view body = text.substr(body_start, i - body_start);
    if (!valid_suffix(text.substr(i + 1 + hashes))) return q;
    for (size_t k = 0; k < body.size(); ++k) {
      // A carriage return only as part of a CRLF line ending.
      if (body[k] == '\r' && (k + 1 >= body.size() || body[k + 1] != '\n')) {
        return q;
      }
      if (kind == LiteralKind::ByteStr && static_cast<unsigned char>(body[k]) >= 0x80) {
        return q;
      }
      if (kind == LiteralKind::CStr && body[k] == '\0') return q;
    }
    q.body = body;
    q.kind = kind;
    q.verbatim = body.find('\r') == std::string_view::npos;
    return q;
  }

  char quote = text[i];
  if (quote == '\'') {
    if (kind == LiteralKind::CStr) return q;
    kind = kind == LiteralKind::ByteStr ? LiteralKind::Byte : LiteralKind::Char;
  } else if (quote != '"') {
    return q;
  }
  size_t body_start = ++i;
  // Most literals hold no backslash before their closing quote: two byte
  // searches find the end, and such a body needs no unescaping.
  i = text.find(quote, body_start);
  const bool escaped = text.substr(body_start, i - body_start).find('\\') != std::string_view::npos;
  if (escaped) {
    for (i = body_start; i < text.size(); ++i) {
      if (text[i] == '\\') {
        ++i;  // skip the escaped character
      } else if (text[i] == quote) {
        break;
      }
    }
  }
  if (i >= text.size()) return q;
  std::string_view body = text.substr(body_start, i - body_start);
  if (!valid_suffix(text.substr(i + 1))) return q;
  const bool verbatim = !escaped && body.find('\r') == std::string_view::npos;

  Body mode = Body::Str;
  switch (kind) {
    case LiteralKind::ByteStr: mode = Body::Bytes; break;
    case LiteralKind::CStr: mode = Body::CStr; break;
    case LiteralKind::Char: mode = Body::Char; break;
    case LiteralKind::Byte: mode = Body::Byte; break;
    default: break;
  }
  // A verbatim string body is valid as it stands: only escapes and carriage
  // returns can break a plain string.
  if (!(verbatim && mode == Body::Str)) {
    size_t count = 0;
    if (!unescape(body, mode, nullptr, count)) return q;
    if (is_single(mode) && count != 1) return q;
  }
  q.body = body;
  q.kind = kind;
  q.verbatim = verbatim;
  return q;
}

// Scans `[0-9_]*` from `i`; true if at least one digit was seen.
bool scan_decimal(std::string_view t, size_t& i) {
  bool digits = false;
  while (i < t.size() && (is_digit(t[i]) || t[i] == '_')) {
    digits |= t[i] != '_';
    ++i;
  }
  return digits;
}

// Numbers: Int or Float, or Invalid. `digits_end` receives where the digits
// of an integer end (where its suffix starts).
LiteralKind number_kind(std::string_view t, size_t* digits_end, int* base) {
  size_t i = 0;
  int b = 10;
  if (t.size() >= 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'o' || t[1] == 'b')) {
    b = t[1] == 'x' ? 16 : t[1] == 'o' ? 8 : 2;
    i = 2;
    bool digits = false;
    for (; i < t.size(); ++i) {
      char c = t[i];
      if (c == '_') continue;
      if (b == 16 ? !is_hex(c) : !is_digit(c)) break;
      if (b != 16 && c - '0' >= b) return LiteralKind::Invalid;
      digits = true;
    }
    if (!digits || !valid_suffix(t.substr(i))) return LiteralKind::Invalid;
    if (digits_end) *digits_end = i;
    if (base) *base = b;
    return LiteralKind::Int;
  }
  if (!scan_decimal(t, i)) return LiteralKind::Invalid;
  size_t int_end = i;
  bool is_float = false;
  if (i < t.size() && t[i] == '.' &&
      (i + 1 >= t.size() || (t[i + 1] != '.' && !is_ident_start(t[i + 1])))) {
    is_float = true;
    ++i;
    if (i < t.size() && is_digit(t[i])) scan_decimal(t, i);
  }
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    is_float = true;
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (!scan_decimal(t, i)) return LiteralKind::Invalid;
  }
  if (!valid_suffix(t.substr(i))) return LiteralKind::Invalid;
  if (is_float) return LiteralKind::Float;
  if (digits_end) *digits_end = int_end;
  if (base) *base = 10;
  return LiteralKind::Int;
}

}  // namespace

LiteralKind literal_kind(std::string_view text) {
  if (text.empty()) return LiteralKind::Invalid;
  if (is_digit(text[0])) return number_kind(text, nullptr, nullptr);
  return split_quoted(text).kind;
}

bool is_string_literal(const TokenTree& t) {
  return t.is_literal() && literal_kind(t.text) == LiteralKind::Str;
}

bool is_int_literal(const TokenTree& t) {
  return t.is_literal() && literal_kind(t.text) == LiteralKind::Int;
}

bool is_float_literal(const TokenTree& t) {
  return t.is_literal() && literal_kind(t.text) == LiteralKind::Float;
}

Opt<std::string_view> string_value(std::string_view text, std::string& storage) {
  Quoted q = split_quoted(text);
  if (q.kind != LiteralKind::Str) return std::nullopt;
  if (q.verbatim) return q.body;
  storage.clear();
  storage.reserve(q.body.size());
  if (q.raw) {
    for (char c : q.body) {
      if (c != '\r') storage.push_back(c);  // CRLF reads as LF (checked above)
    }
    return std::string_view(storage);
  }
  size_t count = 0;
  if (!unescape(q.body, Body::Str, &storage, count)) return std::nullopt;
  return std::string_view(storage);
}

Opt<std::string> string_value(std::string_view text) {
  std::string storage;
  auto value = string_value(text, storage);
  if (!value) return std::nullopt;
  if (value->data() != storage.data()) storage.assign(*value);
  return storage;
}

bool prints_unescaped(std::string_view value) {
  // The ASCII bytes that need an escape, one table lookup a byte: controls,
  // DEL, the quote and the backslash. A byte of 0x80 or more starts a
  // character that the table of escaped characters decides.
  static constexpr auto kSuspect = [] {
    std::array<bool, 128> table{};
    for (int u = 0; u < 0x20; ++u) table[u] = true;
    table[0x7F] = table['"'] = table['\\'] = true;
    return table;
  }();
  const size_t n = value.size();
  // Eight bytes at a time first: a word of plain ASCII is skipped whole, and
  // the byte loop starts at the first word with anything else.
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHighs = 0x8080808080808080ull;
  auto has_zero_byte = [](uint64_t x) { return ((x - kOnes) & ~x & kHighs) != 0; };
  auto has_byte = [&](uint64_t x, uint8_t b) { return has_zero_byte(x ^ (kOnes * b)); };
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t x;
    std::memcpy(&x, value.data() + i, 8);
    // These tests may raise a false alarm (costing only the byte loop's
    // time) but never miss a suspect byte.
    const bool control = ((x - kOnes * 0x20) & ~x & kHighs) != 0;
    if (control || (x & kHighs) != 0 || has_byte(x, 0x7F) || has_byte(x, '"') ||
        has_byte(x, '\\')) {
      break;
    }
  }
  while (i < n) {
    const auto u = static_cast<unsigned char>(value[i]);
    if (u < 0x80) {
      if (kSuspect[u]) return false;
      ++i;
      continue;
    }
    const utf8::Scalar c = utf8::decode(value, i);
    if (escaped_in_strings(c.value)) return false;
    i += c.length;
  }
  return true;
}

std::string string_literal_text(std::string_view value) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(value.size() + 2);
  out.push_back('"');
  // The usual message needs no escape at all.
  if (prints_unescaped(value)) {
    out.append(value);
    out.push_back('"');
    return out;
  }
  auto hex_escape = [&](uint32_t cp) {
    out += "\\u{";
    char buf[8];
    int n = 0;
    do {
      buf[n++] = kHex[cp & 0xF];
      cp >>= 4;
    } while (cp != 0);
    while (n > 0) out.push_back(buf[--n]);
    out.push_back('}');
  };
  for (size_t i = 0; i < value.size();) {
    const auto u = static_cast<unsigned char>(value[i]);
    if (u >= 0x80) {
      const utf8::Scalar c = utf8::decode(value, i);
      if (escaped_in_strings(c.value)) {
        hex_escape(static_cast<uint32_t>(c.value));
      } else {
        out.append(value.substr(i, c.length));
      }
      i += c.length;
      continue;
    }
    ++i;
    switch (u) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\0': out += "\\0"; continue;
      default: break;
    }
    if (u < 0x20 || u == 0x7F) {
      hex_escape(u);
      continue;
    }
    out.push_back(static_cast<char>(u));
  }
  out.push_back('"');
  return out;
}

Opt<IntLiteral> parse_int_literal(std::string_view text) {
  if (text.empty() || !is_digit(text[0])) return std::nullopt;
  size_t digits_end = 0;
  int base = 10;
  if (number_kind(text, &digits_end, &base) != LiteralKind::Int) {
    return std::nullopt;
  }
  IntLiteral lit;
  lit.suffix = text.substr(digits_end);
  size_t i = base == 10 ? 0 : 2;
  uint64_t v = 0;
  bool overflow = false;
  const auto b = static_cast<uint64_t>(base);
  for (; i < digits_end; ++i) {
    if (text[i] == '_') continue;
    auto d = static_cast<uint64_t>(hex_value(text[i]));
    if (v > (UINT64_MAX - d) / b) {
      overflow = true;
      break;
    }
    v = v * b + d;
  }
  if (!overflow) lit.value = v;
  return lit;
}

}  // namespace zarnel
