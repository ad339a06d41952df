#pragma once

// ASCII character classes shared by the lexers, the literal reader and the
// wire decoder. Bytes of multi-byte UTF-8 sequences (>= 0x80) are in none
// of them.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zarnel::ascii {

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

// 0..15 for a hexadecimal digit, -1 for anything else.
constexpr int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr bool is_hex_digit(char c) { return hex_value(c) >= 0; }

// The characters of punct tokens: the operator characters, and the quote,
// which tokens hand over as a Joint punct before the name of a lifetime or
// a label. This string is the set's one definition; the bridge's copy
// (`PUNCT_CHARS`, rust/zarnel-derive/src/lib.rs) is checked against it by
// a test there.
inline constexpr std::string_view kPunctChars = "=<>!~+-*/%^&|@.,;:#$?'";

namespace detail {
struct CharSet {
  bool has[256] = {};
  constexpr explicit CharSet(std::string_view chars) {
    for (char c : chars) has[static_cast<unsigned char>(c)] = true;
  }
};
inline constexpr CharSet kPunctSet{kPunctChars};
}  // namespace detail

// Whether `c` may be a punct token: what the wire format accepts.
constexpr bool is_punct_char(char c) {
  return detail::kPunctSet.has[static_cast<unsigned char>(c)];
}

// Whether `c` is an operator character: a punct character but the quote,
// which in source text starts a lifetime, a label or a character literal
// instead. The lexers make puncts of these.
constexpr bool is_operator_char(char c) { return c != '\'' && is_punct_char(c); }

// The ASCII characters an identifier starts with, and goes on with.
constexpr bool is_ident_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
constexpr bool is_ident_continue(char c) { return is_ident_start(c) || is_digit(c); }

// Writes `value` in decimal at `out`, which has room for its ten digits;
// returns the end.
inline char* write_decimal(char* out, uint32_t value) {
  char digits[10];
  size_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n != 0) *out++ = digits[--n];
  return out;
}

}  // namespace zarnel::ascii
