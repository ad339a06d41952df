/*
 * Checks how Rust literal tokens are classified, decoded and written back. Tables of source text
 * run through the classifier, the two string readers and the integer parser, and strings that the
 * writer produces are fed back to the reader to close the loop. Expected values are exact bytes,
 * so a change in escaping, suffix handling or the in-place fast path shows up here.
 */
#include "core/literal.h"

#include <gtest/gtest.h>

#include <string>

namespace zarnel {
namespace {

TEST(Literal, Kinds) {
  struct Case {
    const char* text;
    LiteralKind kind;
  };
  const Case cases[] = {
      {"\"abc\"", LiteralKind::Str},
      {"\"\"", LiteralKind::Str},
      {"\"a\\\"b\"", LiteralKind::Str},
      {"\"x\"suffix", LiteralKind::Str},
      {"r\"a\\b\"", LiteralKind::Str},
      {"r#\"a \"quoted\" b\"#", LiteralKind::Str},
      {"r##\"a \"# b\"##", LiteralKind::Str},
      {"b\"bytes\\xff\"", LiteralKind::ByteStr},
      {"br#\"raw\"#", LiteralKind::ByteStr},
      {"c\"text\"", LiteralKind::CStr},
      {"cr\"text\"", LiteralKind::CStr},
      {"'a'", LiteralKind::Char},
      {"'\\''", LiteralKind::Char},
      {"'\\u{1F600}'", LiteralKind::Char},
      {"'\xc3\xa9'", LiteralKind::Char},  // one character, two bytes
      {"b'a'", LiteralKind::Byte},
      {"b'\\xff'", LiteralKind::Byte},
      {"1", LiteralKind::Int},
      {"1_000u64", LiteralKind::Int},
      {"0x1f", LiteralKind::Int},
      {"0x1f32", LiteralKind::Int},
      {"0o777", LiteralKind::Int},
      {"0b1010_1010u8", LiteralKind::Int},
      {"1f32", LiteralKind::Int},  // a float suffix does not make a float
      {"1.0", LiteralKind::Float},
      {"1.", LiteralKind::Float},
      {"1e3", LiteralKind::Float},
      {"1E-3", LiteralKind::Float},
      {"1.5e+10f64", LiteralKind::Float},
      {"1.5f32", LiteralKind::Float},
      {"", LiteralKind::Invalid},
      {"abc", LiteralKind::Invalid},
      {"\"unterminated", LiteralKind::Invalid},
      {"\"bad \\q escape\"", LiteralKind::Invalid},
      {"\"x\"1", LiteralKind::Invalid},
      {"r#\"unbalanced\"", LiteralKind::Invalid},
      {"''", LiteralKind::Invalid},
      {"'ab'", LiteralKind::Invalid},
      {"b'\xc3\xa9'", LiteralKind::Invalid},
      {"b\"\\u{41}\"", LiteralKind::Invalid},
      {"\"\\x80\"", LiteralKind::Invalid},
      {"c\"\\0\"", LiteralKind::Invalid},
      {"0x", LiteralKind::Invalid},
      {"0b102", LiteralKind::Invalid},
      {"1e", LiteralKind::Invalid},
      {"1.2.3", LiteralKind::Invalid},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(literal_kind(c.text), c.kind) << c.text;
  }
}

TEST(Literal, TokenPredicates) {
  EXPECT_TRUE(is_string_literal(TokenTree::literal("r\"x\"", Span{})));
  EXPECT_FALSE(is_string_literal(TokenTree::literal("b\"x\"", Span{})));
  EXPECT_FALSE(is_string_literal(TokenTree::ident("x", Span{})));
  EXPECT_TRUE(is_int_literal(TokenTree::literal("7usize", Span{})));
  EXPECT_FALSE(is_int_literal(TokenTree::literal("7.0", Span{})));
  EXPECT_TRUE(is_float_literal(TokenTree::literal("7.0", Span{})));
}

TEST(Literal, StringValue) {
  struct Case {
    const char* text;
    // A std::string, since one expected value holds a NUL in the middle; its length of 7 is passed
    // explicitly because a plain C string would end at the NUL.
    std::string value;
  };
  const Case cases[] = {
      {"\"plain\"", "plain"},
      {"\"\\n\\r\\t\\\\\\0\\'\\\"\"", std::string("\n\r\t\\\0'\"", 7)},
      {"\"\\x41\\x7f\"", "A\x7f"},
      {"\"\\u{41}\\u{e9}\\u{20AC}\\u{1F600}\\u{1_F600}\"",
       "A\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xf0\x9f\x98\x80"},
      {"\"a\\\n    b\"", "ab"},          // line continuation
      {"\"a\\\r\n  \n  b\"", "ab"},      // it eats every following blank
      {"\"line\r\nend\"", "line\nend"},  // CRLF reads as LF
      {"\"caf\xc3\xa9\"", "caf\xc3\xa9"},
      {"\"x\"suffix", "x"},
      {"r\"a\\nb\"", "a\\nb"},
      {"r#\"say \"hi\"\"#", "say \"hi\""},
      {"r##\"#\"# \"##", "#\"# "},
  };
  for (const Case& c : cases) {
    auto v = string_value(c.text);
    ASSERT_TRUE(v.has_value()) << c.text;
    EXPECT_EQ(*v, c.value) << c.text;
    // The copy-free read agrees, and views the literal itself exactly when
    // its body needed nothing resolved.
    std::string text = c.text;
    // The returned view may point into this buffer or into text, so both have to outlive it.
    std::string storage;
    auto view = string_value(text, storage);
    ASSERT_TRUE(view.has_value()) << c.text;
    EXPECT_EQ(*view, c.value) << c.text;
    const bool in_text =
        view->data() >= text.data() && view->data() + view->size() <= text.data() + text.size();
    // A raw string may hold backslashes and still be viewed in place, as r"a\nb" is. A carriage
    // return rules that out even for raw strings, because CRLF has to become LF.
    const bool verbatim = text.find_first_of("\\\r") == std::string::npos ||
                          (text[0] == 'r' && text.find('\r') == std::string::npos);
    EXPECT_EQ(in_text, verbatim) << c.text;
  }
  // Both readers have to refuse the same inputs: other literal kinds, surrogates, code points past
  // 10FFFF, empty or seven-digit braces, and a carriage return with no line feed after it. In "a\"
  // the last quote is escaped, so the string never closes.
  for (const char* bad :
       {"b\"x\"", "'x'", "\"\\u{D800}\"", "\"\\u{110000}\"", "\"\\u{}\"", "\"\\u{1234567}\"",
        "\"\\u41\"", "\"a\rb\"", "r\"a\rb\"", "1", "\"open", "\"a\\\"", "\"x\" y"}) {
    EXPECT_FALSE(string_value(bad).has_value()) << bad;
    std::string storage;
    EXPECT_FALSE(string_value(bad, storage).has_value()) << bad;
  }
}

TEST(Literal, StringLiteralText) {
  struct Case {
    std::string value;
    const char* text;
  };
  const Case cases[] = {
      {"plain", "\"plain\""},
      {"", "\"\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"back\\slash", "\"back\\\\slash\""},
      {"\n\r\t", "\"\\n\\r\\t\""},
      {std::string("\0", 1), "\"\\0\""},
      {"\x01\x1f\x7f", "\"\\u{1}\\u{1f}\\u{7f}\""},
      {"\xc2\x85", "\"\\u{85}\""},  // a C1 control
      // Text-direction controls, which the compiler refuses raw in a literal.
      {"a\xe2\x80\xae"
       "b\xe2\x81\xa6",
       "\"a\\u{202e}b\\u{2066}\""},
      // A combining mark, a no-break space, an unassigned code point.
      {"\xcc\x80\xc2\xa0\xf0\xaf\xbf\xbf", "\"\\u{300}\\u{a0}\\u{2ffff}\""},
      {"it's caf\xc3\xa9 \xf0\x9f\x98\x80", "\"it's caf\xc3\xa9 \xf0\x9f\x98\x80\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(string_literal_text(c.value), c.text);
    // What is written reads back as the same value.
    auto back = string_value(string_literal_text(c.value));
    ASSERT_TRUE(back.has_value()) << c.text;
    EXPECT_EQ(*back, c.value);
  }
}

// prints_unescaped skips clean words eight bytes at a time: every suspect
// byte must still be seen at every offset, in the tail after the last whole
// word, and as a character whose bytes straddle a word boundary, while
// characters written as themselves pass.
TEST(Literal, PrintsUnescapedAtEveryOffset) {
  // The two lists share lead bytes, so a lead byte alone can't settle the answer: c2 a0 must be
  // escaped but c2 a9 must not, and e2 80 ae differs from e2 82 ac in the same way.
  const std::string suspects[] = {
      std::string("\0", 1), "\x1f",     "\n",       "\x7f",         "\"",       "\\",
      "\xc2\x80",           "\xc2\x9f", "\xc2\xa0", "\xe2\x80\xae", "\xcc\x80", "\xf3\xa0\x80\x81"};
  const std::string clean[] = {"\xc2\xa9", "\xc3\xa9",     " ",
                               "\x20\x7e", "\xe2\x82\xac", "\xf0\x9f\x98\x80"};
  // Lengths up to 19 give two whole words and a tail. With length 7 and at 7, a three-byte
  // character covers bytes 7 to 9 and so crosses the first word boundary.
  for (size_t length = 0; length < 20; ++length) {
    for (size_t at = 0; at <= length; ++at) {
      std::string filler(length, 'a');
      for (const std::string& bad : suspects) {
        std::string value = filler;
        value.insert(at, bad);
        EXPECT_FALSE(prints_unescaped(value)) << length << " " << at;
      }
      for (const std::string& good : clean) {
        std::string value = filler;
        value.insert(at, good);
        EXPECT_TRUE(prints_unescaped(value)) << length << " " << at;
      }
    }
  }
}

TEST(Literal, IntValues) {
  struct Case {
    const char* text;
    // Empty means well-formed digits that exceed 64 bits, which differs from the parse failing.
    // 18446744073709551615 still fits; one more gives no value, yet the literal parses and its
    // suffix is still read.
    Opt<uint64_t> value;
    const char* suffix;
  };
  const Case cases[] = {
      {"0", 0, ""},
      {"42", 42, ""},
      {"1_000_000", 1000000, ""},
      {"0xff", 255, ""},
      {"0xFF_u8", 255, "u8"},
      {"0o17", 15, ""},
      {"0b1010", 10, ""},
      {"7usize", 7, "usize"},
      {"1f32", 1, "f32"},
      {"0x1f32", 0x1f32, ""},
      {"18446744073709551615", UINT64_MAX, ""},
      {"18446744073709551616", std::nullopt, ""},
      {"0xffff_ffff_ffff_ffff_fu128", std::nullopt, "u128"},
      {"99999999999999999999999u128", std::nullopt, "u128"},
  };
  for (const Case& c : cases) {
    auto lit = parse_int_literal(c.text);
    ASSERT_TRUE(lit.has_value()) << c.text;
    EXPECT_EQ(lit->value, c.value) << c.text;
    EXPECT_EQ(lit->suffix, c.suffix) << c.text;
  }
  // A minus sign is not part of a literal, so -1 is refused along with floats, empty digit runs
  // and digits outside the base.
  for (const char* bad : {"", "1.0", "1e3", "0x", "0b2", "x1", "\"1\"", "-1"}) {
    EXPECT_FALSE(parse_int_literal(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace zarnel
