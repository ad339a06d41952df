// Reading and writing literal tokens.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/opt.h"
#include "core/token.h"

namespace zarnel {

enum class LiteralKind : uint8_t {
  Str,      // "..."  (also raw r"...", r#"..."#)
  ByteStr,  // b"..." br"..."
  CStr,     // c"..." cr"..."
  Char,     // 'a'
  Byte,     // b'a'
  Int,      // 1, 0x1f, 1u8, 1f32 (an integer with a float suffix stays Int)
  Float,    // 1.0, 1e3, 1.5f32, 1.
  Invalid,
};

LiteralKind literal_kind(std::string_view text);

// A plain or raw string literal (a suffix is allowed).
bool is_string_literal(const TokenTree& t);
bool is_int_literal(const TokenTree& t);
bool is_float_literal(const TokenTree& t);

// The value of a string literal with escapes resolved, without quotes,
// hashes or suffix; nullopt if the text is not a well-formed string literal.
Opt<std::string> string_value(std::string_view text);
// The same value without a copy where none is needed: a view into `text`
// when the body holds no escape or carriage return (the usual format
// string), else resolved into `storage` and viewed there.
Opt<std::string_view> string_value(std::string_view text, std::string& storage);

// The suffix of a well-formed string literal: `suf` of `"x"suf` and of
// `r#"x"#suf`, empty when it has none (then the text ends in its quote or
// a hash; a suffix holds neither).
inline std::string_view string_suffix(std::string_view text) {
  if (text.empty() || text.back() == '"' || text.back() == '#') return {};
  size_t at = text.rfind('"') + 1;
  while (at < text.size() && text[at] == '#') ++at;
  return text.substr(at);
}

// Whether string_literal_text(value) is `value` itself between quotes.
bool prints_unescaped(std::string_view value);

// The text of a new plain string literal holding `value`, escaped as the
// host escapes strings: \" \\ \n \r \t \0, then every character of
// escaped_in_strings (other controls, non-printable and unassigned code
// points, grapheme extenders) as \u{..}; everything else as itself.
std::string string_literal_text(std::string_view value);

struct IntLiteral {
  // Absent when the value does not fit in 64 bits.
  Opt<uint64_t> value;
  std::string_view suffix;  // empty when unsuffixed
};
// Reads an integer literal's value (any base, `_` separators) and suffix;
// nullopt if the text is not an integer literal.
Opt<IntLiteral> parse_int_literal(std::string_view text);

}  // namespace zarnel
