#pragma once

// ASCII character classes shared by the lexer and the literal reader. Bytes
// of multi-byte UTF-8 sequences (>= 0x80) are in none of them.

#include <cstddef>
#include <cstdint>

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

// The characters punctuation tokens are made of.
constexpr bool is_punct_char(char c) {
  switch (c) {
    case '=': case '<': case '>': case '!': case '~': case '+': case '-':
    case '*': case '/': case '%': case '^': case '&': case '|': case '@':
    case '.': case ',': case ';': case ':': case '#': case '$': case '?':
      return true;
    default:
      return false;
  }
}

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
