/*
 * Checks the lexer by turning token streams into short text and comparing that text with expected
 * rows. Most tests are tables: a source string goes through `lex_dump`, which gives either the
 * dumped tokens or the error message, and `check_cases` compares the two strings. Further tests
 * look at error positions, edition rules, spans held in a `SourceMap`, nesting limits and long
 * repetitive inputs. The last groups feed one lexer's result to another step: printed tokens are
 * lexed again, and `lex_own_text` is held to the same tokens as `lex_text`, on fixed samples as
 * well as on template text read from the source tree at run time.
 */
#include "text/lexer.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "core/limits.h"
#include "core/own_text.h"
#include "text/edition_names.h"
#include "text/printer.h"
#include "text/source_map.h"

namespace zarnel {
namespace {

// A compact, exact picture of a stream:
//   I:name  I:r#name          identifiers
//   P:+     P:+j              puncts, `j` when Joint
//   L:text                    literals, text as stored
//   (...) [...] {...} <...>   groups (`<...>` for an invisible group)
void dump_to(std::string& out, const TokenStream& s) {
  // Written before each element but the first, so an empty group dumps as `()` with nothing inside
  // and a stream has no trailing space. The expected strings depend on this exact spacing.
  bool first = true;
  for (const TokenTree& t : s) {
    if (!first) out += ' ';
    first = false;
    switch (t.kind) {
      case TokenKind::Ident:
        out += "I:";
        // A raw identifier's text is stored without its prefix, which is kept as the `raw` flag,
        // so the dump has to put `r#` back. Literals differ: their text already holds prefix,
        // quotes, hashes and suffix.
        if (t.raw) out += "r#";
        out += t.text;
        break;
      case TokenKind::Punct:
        out += "P:";
        out += t.ch;
        if (t.spacing == Spacing::Joint) out += 'j';
        break;
      case TokenKind::Literal: out += "L:" + std::string(t.text); break;
      case TokenKind::Group: {
        static const char* kOpen[] = {"(", "{", "[", "<"};
        static const char* kClose[] = {")", "}", "]", ">"};
        // The delimiter's numeric value indexes both tables, so their order (parenthesis, brace,
        // bracket, invisible) must match the order of the enum. Reordering `Delimiter` without
        // these tables would swap brackets in the dumps, and a fifth value would read past the
        // end.
        auto d = static_cast<int>(t.delimiter);
        out += kOpen[d];
        // Recurses once per nesting level. Streams made by the lexer stay within `kMaxDepth`,
        // which bounds the stack used here.
        dump_to(out, t.stream);
        out += kClose[d];
        break;
      }
    }
  }
}

std::string dump(const TokenStream& s) {
  std::string out;
  dump_to(out, s);
  return out;
}

std::string lex_dump(std::string_view src) {
  LexResult r = lex_text(src);
  // A failure becomes an ordinary string, so one table can mix sources that lex with sources that
  // do not. The position is dropped here; rows that care about line and column belong in the
  // `Errors` test.
  if (!r.ok()) return "error: " + r.error->message;
  return dump(r.tokens);
}

// Both fields are C strings, so a row cannot hold a NUL byte: the text would end there. Sources
// with NUL bytes need a `std::string` of known length, as in the NUL test and in `ErrorCase`.
struct Case {
  const char* src;
  const char* want;
};

void check_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // A non-fatal check, so one wrong row does not hide the rows after it. The source is added to
    // the message because the rows share this one line.
    EXPECT_EQ(lex_dump(c.src), c.want) << "source: " << c.src;
  }
}

TEST(Lexer, IdentifiersAndKeywords) {
  check_cases({
      {"fn foo _ _x x1 Self", "I:fn I:foo I:_ I:_x I:x1 I:Self"},
      {"naïve 東京 Δx ℮", "I:naïve I:東京 I:Δx I:℮"},
      // Scripts of the newest Unicode versions the compiler reads: Garay
      // (16.0), CJK Extension J (17.0).
      {"\U00010D50 x\U00010D50 \U000323B0", "I:\U00010D50 I:x\U00010D50 I:\U000323B0"},
      {"r#type r#fn r#match r#foo", "I:r#type I:r#fn I:r#match I:r#foo"},
      {"r #x", "I:r P:# I:x"},
      {"br cr b c r", "I:br I:cr I:b I:c I:r"},
      // Identifiers, raw ones and lifetime names come out in NFC: combining
      // marks join their letter, in canonical order; singletons become the
      // letter they stand for; Hangul jamo become syllables.
      {"e\u0301 cafe\u0301 \u212A \u2126mega \u212B",
       "I:\u00e9 I:caf\u00e9 I:K I:\u03a9mega I:\u00c5"},
      {"'e\u0301 r#e\u0301 'r#e\u0301", "P:'j I:\u00e9 I:r#\u00e9 P:'j I:r#\u00e9"},
      {"q\u0307\u0323 d\u0307\u0323 d\u0323\u0307 \u1100\u1161\u11a8",
       "I:q\u0323\u0307 I:\u1e0d\u0307 I:\u1e0d\u0307 I:\uac01"},
      // Literals keep the text as written.
      {"\"e\u0301\"", "L:\"e\u0301\""},
  });
  // A long run of marks (sorted by counting rather than insertion) keeps
  // the order of marks of one class.
  std::string marks, want;
  // Thirty marks in ten groups of dot above, dot below, acute. Dot below has the lower combining
  // class (220 against 230), so canonical order moves the ten of them to the front, while the dots
  // above and acutes, being of equal class, must keep their alternating order.
  for (int i = 0; i < 10; ++i) marks += "\u0307\u0323\u0301";
  for (int i = 0; i < 10; ++i) want += "\u0323";
  // The first dot above joins the `x` to become U+1E8B, since the dots below have a lower class
  // and do not block it. Its acute is left alone here, and the nine remaining pairs follow: 10 + 1
  // + 18 = 29 marks after the letter.
  want += "\u0301";
  for (int i = 0; i < 9; ++i) want += "\u0307\u0301";
  EXPECT_EQ(lex_dump("x" + marks), "I:\u1e8b" + want);
}

// A punct is Joint when another punct character follows it directly, so `+=` gives `P:+j P:=`,
// while `+ b`, `+b` and `#[` leave it alone. A quote that opens a lifetime does not count as such
// a follower: the `&` in `&'a` stays alone. The quote itself is Joint to the name it belongs to.
TEST(Lexer, PunctSpacing) {
  check_cases({
      {"a::b", "I:a P::j P:: I:b"},
      {"&'a T", "P:& P:'j I:a I:T"},
      {"x->y", "I:x P:-j P:> I:y"},
      {"a += 1", "I:a P:+j P:= L:1"},
      {"a+b", "I:a P:+ I:b"},
      {"a..=b", "I:a P:.j P:.j P:= I:b"},
      {"x?;", "I:x P:?j P:;"},
      {"Vec<Vec<T>>", "I:Vec P:< I:Vec P:< I:T P:>j P:>"},
      {"=>(", "error: unclosed delimiter: `(`"},
      {"=>()", "P:=j P:> ()"},
      {"$x @ ~y", "P:$ I:x P:@ P:~ I:y"},
      {"#[x]", "P:# [I:x]"},
      // A comment right after a punct counts as whitespace.
      {"+// c\n+/* c */+", "P:+ P:+ P:+"},
      {"+/** doc */", "P:+ P:# [I:doc P:= L:r\" doc \"]"},
      {"a */ b", "I:a P:*j P:/ I:b"},
      {"- -", "P:- P:-"},
      {"!\"s\"", "P:! L:\"s\""},
  });
}

TEST(Lexer, Groups) {
  check_cases({
      {"f(a, [b], {c})", "I:f (I:a P:, [I:b] P:, {I:c})"},
      {"(((x)))", "(((I:x)))"},
      {"() [] {}", "() [] {}"},
  });
}

// What follows the dot decides whether it belongs to the number. `1.5`, `1.` at the end and `1.`
// before `)` are floats, but a second dot or a character that can start an identifier leaves the
// integer by itself: `1..2` is four tokens and `1.e3` is `1`, `.`, `e3`. Suffixes are not checked
// for meaning, as `1foo` shows.
TEST(Lexer, Numbers) {
  check_cases({
      {"0 1_000 0x1F 0o17 0b1010", "L:0 L:1_000 L:0x1F L:0o17 L:0b1010"},
      {"1u8 2usize 3i128 0xffu8 1_u32 1foo", "L:1u8 L:2usize L:3i128 L:0xffu8 L:1_u32 L:1foo"},
      {"0x1e3 0x_1", "L:0x1e3 L:0x_1"},
      // A trailing `_` is a digit separator, not a suffix.
      {"1_ 1e3_ 0x1f_ 1.5_", "L:1_ L:1e3_ L:0x1f_ L:1.5_"},
      {"1. 1.5 1e3 1E-3 1.5f32 2.5e+10_f64 1e3f64",
       "L:1. L:1.5 L:1e3 L:1E-3 L:1.5f32 L:2.5e+10_f64 L:1e3f64"},
      {"(1.)", "(L:1.)"},
      {"1.", "L:1."},
      {"0.1 00.5 0_0", "L:0.1 L:00.5 L:0_0"},
      // Ranges, fields and methods keep the integer.
      {"1..2", "L:1 P:.j P:. L:2"},
      {"1..=2", "L:1 P:.j P:.j P:= L:2"},
      {"1.foo()", "L:1 P:. I:foo ()"},
      {"1._x", "L:1 P:. I:_x"},
      {"1.e3", "L:1 P:. I:e3"},
      {"1.é", "L:1 P:. I:é"},
      // Tuple indices lex without context: `0.1` is one float.
      {"x.0.1", "I:x P:. L:0.1"},
      {"x.0", "I:x P:. L:0"},
      {"x.0 .1", "I:x P:. L:0 P:. L:1"},
      {"1.0.1", "L:1.0 P:. L:1"},
  });
}

// A closing quote straight after one character makes a character literal, otherwise the word is a
// lifetime: `'a'b` is the literal `'a'` with suffix `b`, while `'a ` is a Joint quote and an
// identifier. A lifetime is thus two tokens, and code that counts tokens must allow for that.
TEST(Lexer, CharsAndLifetimes) {
  check_cases({
      {"'a' '\\n' '\\'' '\"' '\\x7f' '\\u{1F600}' '😀' 'é' '\\\\'",
       "L:'a' L:'\\n' L:'\\'' L:'\"' L:'\\x7f' L:'\\u{1F600}' L:'😀' L:'é' L:'\\\\'"},
      {"'/' ' ' '\\0' '\\u{1_F6_00}'", "L:'/' L:' ' L:'\\0' L:'\\u{1_F6_00}'"},
      {"b'a' b'\\xff' b'\\'' b'\"'", "L:b'a' L:b'\\xff' L:b'\\'' L:b'\"'"},
      {"'a'suffix", "L:'a'suffix"},
      {"'a 'static '_ 'é", "P:'j I:a P:'j I:static P:'j I:_ P:'j I:é"},
      {"impl<'a> X<'a>", "I:impl P:< P:'j I:a P:> I:X P:< P:'j I:a P:>"},
      {"'outer: loop { break 'outer; }", "P:'j I:outer P:: I:loop {I:break P:'j I:outer P:;}"},
      {"'r#fn", "P:'j I:r#fn"},
      {"'a'b", "L:'a'b"},
      // A `#` after a lifetime is reserved, but not after a raw one.
      {"'r#a# 'a #", "P:'j I:r#a P:# P:'j I:a P:#"},
  });
}

// Stored text keeps the prefix, quotes, hashes, escapes and suffix as written, so an escape such
// as `\x7f` is checked but not decoded. The raw string ends at the first quote with enough hashes:
// in `r#"a"## x` the second `#` is a punct of its own.
TEST(Lexer, Strings) {
  check_cases({
      {R"("abc" "a\"b" "\u{10FFFF}" "\x7f" "\0\t\r\n\\\'")",
       R"(L:"abc" L:"a\"b" L:"\u{10FFFF}" L:"\x7f" L:"\0\t\r\n\\\'")"},
      {"\"line\\\n    cont\"", "L:\"line\\\n    cont\""},
      {"\"multi\nline\"", "L:\"multi\nline\""},
      {"\"é€😀\"", "L:\"é€😀\""},
      {"\"a\"suffix \"b\"_x", "L:\"a\"suffix L:\"b\"_x"},
      {R"(r"a\b" r#"a"b"# r##"a"#b"## r"")", R"(L:r"a\b" L:r#"a"b"# L:r##"a"#b"## L:r"")"},
      {R"(r#"a"## x)", R"(L:r#"a"# P:# I:x)"},
      {R"(b"a\xff\0" br"x\" br#"y"z"# b"")", R"(L:b"a\xff\0" L:br"x\" L:br#"y"z"# L:b"")"},
      {R"(c"a" cr"b" cr#"c"# c"\xff\u{e9}é")", R"(L:c"a" L:cr"b" L:cr#"c"# L:c"\xff\u{e9}é")"},
      // Line endings are normalised in literal text.
      {"\"a\r\nb\" r\"c\r\nd\"", "L:\"a\nb\" L:r\"c\nd\""},
  });
}

// The compiler takes a NUL byte in literals and comments as it is.
TEST(Lexer, NulBytesInLiteralsAndComments) {
  using namespace std::string_literals;
  // The `s` suffix gives the strings their full length. As plain C strings both sides would stop
  // at the first NUL, and the comparison would cover little more than the opening quote.
  EXPECT_EQ(lex_dump("\"a\0\" b\"\0\" r\"\0\" '\0' b'\0' // \0\n/* \0 */ x"s),
            "L:\"a\0\" L:b\"\0\" L:r\"\0\" L:'\0' L:b'\0' I:x"s);
  EXPECT_EQ(lex_dump("/// a\0"s), "P:# [I:doc P:= L:r\" a\0\"]"s);
}

// A doc comment becomes `#`, for inner ones `!`, and a bracket group holding `doc = r"..."`. The
// raw string takes one hash more than the longest run of hashes after a quote in the text: ` "b"#`
// has a run of one and gets two, a bare quote gets one, and text without quotes gets none. Too few
// would let the text close the string early.
TEST(Lexer, DocComments) {
  check_cases({
      {"/// hi", "P:# [I:doc P:= L:r\" hi\"]"},
      {"///hi\nx", "P:# [I:doc P:= L:r\"hi\"] I:x"},
      // An inner doc comment's `#` is joint, like a written `#!`.
      {"//! inner", "P:#j P:! [I:doc P:= L:r\" inner\"]"},
      {"///", "P:# [I:doc P:= L:r\"\"]"},
      {"/// x\r\ny", "P:# [I:doc P:= L:r\" x\"] I:y"},
      {"/** block */", "P:# [I:doc P:= L:r\" block \"]"},
      {"/*! in */", "P:#j P:! [I:doc P:= L:r\" in \"]"},
      {"/*!*/", "P:#j P:! [I:doc P:= L:r\"\"]"},
      {"/** a /* b */ c */", "P:# [I:doc P:= L:r\" a /* b */ c \"]"},
      {"/**\r\n * a\r\n */", "P:# [I:doc P:= L:r\"\n * a\n \"]"},
      // Not doc comments.
      {"//// x\n/***/ /**/ /*** x */ // y\n/* /* nested */ */ z", "I:z"},
      // Enough hashes that the text cannot end the raw string.
      {"/// a \"b\"#", "P:# [I:doc P:= L:r##\" a \"b\"#\"##]"},
      {"/// \"", "P:# [I:doc P:= L:r#\" \"\"#]"},
      {"/// # \"## \"#", "P:# [I:doc P:= L:r###\" # \"## \"#\"###]"},
      {"/** \"### */", "P:# [I:doc P:= L:r####\" \"### \"####]"},
  });
}

// A leading byte order mark is dropped. A `#!` at the very start then hides the rest of its line,
// unless the next thing after whitespace and ordinary comments is `[`, which makes it an inner
// attribute. Elsewhere, as in `x #!y`, the two characters are plain puncts.
TEST(Lexer, FileStart) {
  // The first row splits its literal before `fn` because a hex escape in C++ takes as many hex
  // digits as follow: written in one piece, `\xBF` would swallow the `f`. Keep such splits when
  // adding rows with hex escapes.
  check_cases({
      {"\xEF\xBB\xBF"
       "fn",
       "I:fn"},
      {"#!/usr/bin/env run\nfn", "I:fn"},
      {"#!\nfn", "I:fn"},
      {"#![allow(x)]", "P:#j P:! [I:allow (I:x)]"},
      {"#! [x]", "P:#j P:! [I:x]"},
      {"#!// c\n/* c */ [x]", "P:#j P:! [I:x]"},
      // A doc comment is not skipped when looking for the `[`.
      {"#!/// c\n[x]", "[I:x]"},
      {"\xEF\xBB\xBF#!shebang\nx", "I:x"},
      {"x #!y", "I:x P:#j P:! I:y"},
      // Whitespace beyond ASCII, and a lone CR.
      {"a\u2028b\u0085c\rd\u200Ee", "I:a I:b I:c I:d I:e"},
  });
}

struct ErrorCase {
  // A `std::string`, not a C string, so that rows can hold NUL bytes. Those rows pass the length
  // explicitly, as in `std::string("a\0b", 3)`, and the length must be corrected when the text
  // changes.
  std::string src;
  const char* message;  // a substring of the message
  // Line and column both start at 1, and columns count characters: in `é€` the bad character is at
  // column 2 although it is at byte offset 2, after a two-byte letter.
  uint32_t line;
  uint32_t col;
};

// The position is that of the part at fault, which differs by error. An unterminated literal or
// comment is reported where it opens, a bad escape at its backslash or at the wrong digit, a
// suffix at its own start, an unclosed delimiter at the innermost open one: `{ (` with nothing
// after it gives column 3.
TEST(Lexer, Errors) {
  const std::vector<ErrorCase> cases = {
      {"x \"abc", "unterminated double quote string", 1, 3},
      {"b\"abc", "unterminated double quote byte string", 1, 1},
      {"'\\", "unterminated character literal", 1, 1},
      {"b'a", "unterminated byte constant", 1, 1},
      {"/* /* */", "unterminated block comment", 1, 1},
      {"/** x", "unterminated block doc-comment", 1, 1},
      {"r#\"abc\"", "unterminated raw string", 1, 1},
      {"r##\"abc\"#", "unterminated raw string", 1, 1},
      {"€", "unknown start of token: €", 1, 1},
      {"é€", "unknown start of token: €", 1, 2},
      {"a \\ b", "unknown start of token: \\", 1, 3},
      {"\x07", "unknown start of token: \\u{7}", 1, 1},
      {"\u00a0", "unknown start of token", 1, 1},
      {"a)", "unexpected closing delimiter: `)`", 1, 2},
      {"(]", "mismatched closing delimiter: `]`", 1, 2},
      {"{\n  (x]\n}", "opened at 2:3", 2, 5},
      {"fn f() {", "unclosed delimiter: `{`", 1, 8},
      {"{ (\n", "unclosed delimiter: `(`", 1, 3},
      // Outside literals and comments a NUL byte is no token; inside an
      // escape it is no digit.
      {std::string("a\0b", 3), "unknown start of token: \\u{0}", 1, 2},
      {std::string("\"\\\0\"", 4), "unknown character escape: `\\u{0}`", 1, 3},
      {std::string("\"\\x\0\"", 5), "invalid character in numeric character escape: `\\u{0}`", 1,
       4},
      {std::string("\"\\u{\0}\"", 7), "invalid character in unicode escape: `\\u{0}`", 1, 5},
      {std::string("c\"\0\"", 4), "null characters in C string literals", 1, 3},
      {std::string("cr\"\0\"", 5), "null characters in C string literals", 1, 4},
      {"\"\\xg\"", "invalid character in numeric character escape: `g`", 1, 4},
      {"ab\xff", "invalid UTF-8 in source at byte 2", 1, 3},
      {"x\n\xc0\x80", "invalid UTF-8 in source at byte 2", 2, 1},
      {"\xed\xa0\x80", "invalid UTF-8", 1, 1},
      {"\xe2\x82", "invalid UTF-8", 1, 1},
      {"r#_", "`_` cannot be a raw identifier", 1, 1},
      {"r#crate", "`crate` cannot be a raw identifier", 1, 1},
      {"r#self", "cannot be a raw identifier", 1, 1},
      {"r#super", "cannot be a raw identifier", 1, 1},
      {"x r#Self", "cannot be a raw identifier", 1, 3},
      {"foo\"x\"", "prefix `foo` is unknown", 1, 1},
      // A lone `_` is no suffix; `_x` is one, and in numbers `_` is a digit
      // separator.
      {"\"b\"_", "underscore literal suffix is not allowed", 1, 4},
      {"x 'a'_", "underscore literal suffix is not allowed", 1, 6},
      {"b'a'_ ", "underscore literal suffix is not allowed", 1, 5},
      {"r#\"a\"#_", "underscore literal suffix is not allowed", 1, 7},
      {"c\"a\"_", "underscore literal suffix is not allowed", 1, 5},
      {"foo#", "prefix `foo` is unknown", 1, 1},
      {"foo'x'", "prefix `foo` is unknown", 1, 1},
      {"c'x'", "prefix `c` is unknown", 1, 1},
      {"x 'ab#", "prefix `'ab` is unknown", 1, 3},
      {"'_#", "prefix `'_` is unknown", 1, 1},
      {"rb\"x\"", "prefix `rb` is unknown", 1, 1},
      {"'''", "character constant must be escaped: `'`", 1, 2},
      {"'\t'", "character constant must be escaped: `\\t`", 1, 2},
      {"''", "empty character literal", 1, 1},
      {"'ab'", "may only contain one codepoint", 1, 1},
      {"'\\n\\n'", "may only contain one codepoint", 1, 1},
      {"b'ab'", "byte literal may only contain one byte", 1, 2},
      {"'0", "lifetimes cannot start with a number", 1, 1},
      {"\"\\q\"", "unknown character escape: `q`", 1, 3},
      {"'\\a'", "unknown character escape: `a`", 1, 3},
      {"\"\\x80\"", "out of range hex escape", 1, 2},
      {"'\\xff'", "out of range hex escape", 1, 2},
      {"\"\\x4\"", "numeric character escape is too short", 1, 2},
      {"\"\\xg0\"", "invalid character in numeric character escape: `g`", 1, 4},
      {"'\\u{D800}'", "surrogate", 1, 2},
      {"\"\\u{110000}\"", "must be at most 10FFFF", 1, 2},
      {"\"\\u{}\"", "empty unicode escape", 1, 2},
      {"\"\\u{1234567}\"", "overlong unicode escape", 1, 2},
      {"\"\\u1234\"", "incorrect unicode escape sequence", 1, 2},
      {"\"\\u{12\"", "unterminated unicode escape", 1, 2},
      {"'\\u{12'", "unterminated unicode escape", 1, 2},
      {"\"\\u{_1}\"", "invalid start of unicode escape", 1, 5},
      {"\"\\u{1x}\"", "invalid character in unicode escape: `x`", 1, 6},
      {"b\"\\u{1}\"", "unicode escape in byte string", 1, 3},
      {"b'\\u{1}'", "unicode escape in byte literal", 1, 3},
      {"b\"é\"", "non-ASCII character in byte string literal", 1, 3},
      {"b'é'", "non-ASCII character in byte literal", 1, 3},
      {"br\"é\"", "non-ASCII character in raw byte string literal", 1, 4},
      {"c\"\\0\"", "null characters in C string literals", 1, 3},
      {"c\"\\x00\"", "null characters in C string literals", 1, 3},
      {"c\"\\u{0}\"", "null characters in C string literals", 1, 3},
      {"r" + std::string(256, '#') + "\"x\"" + std::string(256, '#'), "too many `#` symbols", 1, 1},
      {"r# x", "only `#` is allowed in raw string delimitation: ` `", 1, 3},
      {"br##x", "only `#` is allowed in raw string delimitation: `x`", 1, 5},
      {"0x", "no valid digits found for number", 1, 1},
      {"0b", "no valid digits found for number", 1, 1},
      {"0xg", "no valid digits found for number", 1, 1},
      {"0b102", "invalid digit for a base 2 literal", 1, 5},
      {"x 0o78", "invalid digit for a base 8 literal", 1, 6},
      {"1e", "expected at least one digit in exponent", 1, 1},
      {"1.5e+x", "expected at least one digit in exponent", 1, 1},
      {"0x1.5", "hexadecimal float literal is not supported", 1, 1},
      {"0b1.0", "binary float literal is not supported", 1, 1},
      {"0o7e1", "octal float literal is not supported", 1, 1},
      {"\"a\rb\"", "bare CR not allowed in string", 1, 3},
      {"r\"a\rb\"", "bare CR not allowed in raw string", 1, 4},
      {"/// a\rb", "bare CR not allowed in doc-comment", 1, 6},
      {"/** a\rb */", "bare CR not allowed in block doc-comment", 1, 6},
      // Positions count lines by LF and columns in characters.
      {"fn f() {\n    let x = \"abc\n", "unterminated double quote string", 2, 13},
      {"\"é\" \r\n  \"\\q\"", "unknown character escape", 2, 5},
      {"\xEF\xBB\xBF€", "unknown start of token", 1, 1},
      // The first error wins.
      {"€ )", "unknown start of token", 1, 1},
      {") €", "unexpected closing delimiter", 1, 1},
  };
  for (const ErrorCase& c : cases) {
    LexResult r = lex_text(c.src);
    // Fatal on purpose: the lines below read `r.error`, which is there only when lexing failed.
    // The rows after a source that lexes by mistake are therefore not run.
    ASSERT_FALSE(r.ok()) << "source: " << c.src;
    EXPECT_NE(r.error->message.find(c.message), std::string::npos)
        << "source: " << c.src << "\nmessage: " << r.error->message;
    EXPECT_EQ(r.error->pos.line, c.line) << "source: " << c.src;
    EXPECT_EQ(r.error->pos.col, c.col) << "source: " << c.src;
    // A failed result carries no partial stream. Callers can rely on having either tokens or an
    // error, even when the fault comes after tokens that were fine, as in `x "abc`.
    EXPECT_TRUE(r.tokens.empty());
  }
}

// What touches what, by edition, as rustc lexes a macro's input: before
// 2021 a word or lifetime may touch a quote or `#`, and `c"..."` and `'r#a`
// are no tokens of their own; 2024 reserves `#"` and `##`.
TEST(Lexer, Editions) {
  // Hides the outer `Case` within this test, since rows here also need an edition. Outcomes are
  // compared in full, so an expected error must be the whole message, unlike the substrings in the
  // `Errors` table.
  struct Case {
    const char* src;
    Edition edition;
    const char* tokens;  // or the error after "error: "
  };
  const Case cases[] = {
      {"impl#generics", Edition::E2015, "I:impl P:# I:generics"},
      {"impl#generics", Edition::E2018, "I:impl P:# I:generics"},
      {"impl#generics", Edition::E2021, "error: prefix `impl` is unknown"},
      {"x\"y\" x'y' x'y", Edition::E2018, "I:x L:\"y\" I:x L:'y' I:x P:'j I:y"},
      {"x\"y\"", Edition::E2024, "error: prefix `x` is unknown"},
      {"'a#b", Edition::E2018, "P:'j I:a P:# I:b"},
      {"'a#b", Edition::E2021, "error: prefix `'a` is unknown"},
      {"'r#a", Edition::E2015, "P:'j I:r P:# I:a"},
      {"'r#a", Edition::E2021, "P:'j I:r#a"},
      {"'r#a#", Edition::E2021, "P:'j I:r#a P:#"},
      {"c\"s\" cr\"t\"", Edition::E2018, "I:c L:\"s\" I:cr L:\"t\""},
      {"c\"s\" cr\"t\"", Edition::E2021, "L:c\"s\" L:cr\"t\""},
      {"rb\"x\" k#x", Edition::E2018, "I:rb L:\"x\" I:k P:# I:x"},
      // Raw identifiers, raw strings and byte strings are in every edition.
      {"r#async r\"a\" r#\"b\"# b'c' br\"d\"", Edition::E2015,
       "I:r#async L:r\"a\" L:r#\"b\"# L:b'c' L:br\"d\""},
      {"#\"x\"# ## #[a] # # r#\"y\"#", Edition::E2021,
       "P:# L:\"x\" P:# P:#j P:# P:# [I:a] P:# P:# L:r#\"y\"#"},
      {"#\"x\"#", Edition::E2024, "error: invalid string literal"},
      {"a ##", Edition::E2024, "error: reserved multi-hash token is forbidden"},
      {"#[a] # # r##\"y\"## 'r#a", Edition::E2024, "P:# [I:a] P:# P:# L:r##\"y\"## P:'j I:r#a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.src) + " in " + std::string(edition_name(c.edition)));
    LexResult r = lex_text(c.src, c.edition);
    EXPECT_EQ(r.ok() ? dump(r.tokens) : "error: " + r.error->message, c.tokens);
    if (!r.ok()) {
      // The failing rows in this table are sources that some older edition takes, so the error
      // must name an edition from which the text is reserved. A row with an error common to all
      // editions would fail here; such a case is checked on its own below.
      EXPECT_NE(r.error->reserved_since, Edition::Any);
    }
  }
  // An error in every edition says so.
  LexResult unterminated = lex_text("\"x", Edition::E2024);
  ASSERT_FALSE(unterminated.ok());
  EXPECT_EQ(unterminated.error->reserved_since, Edition::Any);
}

TEST(Lexer, ErrorOffsetIsBytes) {
  LexResult r = lex_text("é\n€");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error->offset, 3u);
  EXPECT_EQ(r.error->pos.line, 2u);
  EXPECT_EQ(r.error->pos.col, 1u);
}

// ---- Spans ----------------------------------------------------------------

struct Located {
  // Byte offsets into the file, half open: `hi` is the offset just after the last byte, so `hi -
  // lo` is the length.
  uint32_t lo, hi;
  // Counted from 1 and in characters, with the end just after the last one. Offsets and columns
  // can therefore drift apart on a line with letters beyond ASCII.
  uint32_t line, col, end_line, end_col;
};

Located locate(const SourceMap& map, Span s) {
  const SpanInfo* info = map.info(s);
  // A span the map does not know gives a value of zeros. As real lines start at 1, this compares
  // unequal to the expected places, and the test fails with a readable message instead of
  // following a null pointer.
  if (info == nullptr) return {};
  return {info->lo, info->hi, info->start.line, info->start.col, info->end.line, info->end.col};
}

bool operator==(const Located& a, const Located& b) {
  return a.lo == b.lo && a.hi == b.hi && a.line == b.line && a.col == b.col &&
         a.end_line == b.end_line && a.end_col == b.end_col;
}

// Used by the test library to print both sides when a comparison fails; without it the output
// would be the raw bytes of the struct.
std::ostream& operator<<(std::ostream& os, const Located& l) {
  return os << "[" << l.lo << "," << l.hi << ") " << l.line << ":" << l.col << "-" << l.end_line
            << ":" << l.end_col;
}

TEST(LexerSpans, TokensAndGroups) {
  SourceMap map;
  // `é` takes two bytes but one column. The brace after it is thus at offset 10 and column 10,
  // where plain ASCII would give column 11, so mixing up bytes and characters shows in the rows
  // below.
  uint32_t file = map.add_file("lib.rs", "struct é {\n  a: 'x',\n}\n/// d\n");
  LexResult r = lex_file(map, file);
  ASSERT_TRUE(r.ok()) << r.error->message;
  // The two words, the brace group counted as one, and the doc comment's `#` and bracket group.
  ASSERT_EQ(r.tokens.size(), 5u);
  EXPECT_EQ(locate(map, r.tokens[0].span), (Located{0, 6, 1, 1, 1, 7}));
  EXPECT_EQ(locate(map, r.tokens[1].span), (Located{7, 9, 1, 8, 1, 9}));

  const TokenTree& g = r.tokens[2];
  ASSERT_TRUE(g.is_group(Delimiter::Brace));
  // The group's span runs from its opening brace to just after the closing one, 10 to 23, while
  // `open` and `close` cover one byte each.
  EXPECT_EQ(locate(map, g.span), (Located{10, 23, 1, 10, 3, 2}));
  EXPECT_EQ(locate(map, g.open), (Located{10, 11, 1, 10, 1, 11}));
  EXPECT_EQ(locate(map, g.close), (Located{22, 23, 3, 1, 3, 2}));
  ASSERT_EQ(g.stream.size(), 4u);
  EXPECT_EQ(locate(map, g.stream[0].span), (Located{14, 15, 2, 3, 2, 4}));
  EXPECT_EQ(locate(map, g.stream[2].span), (Located{17, 20, 2, 6, 2, 9}));

  // The doc comment's tokens all carry the comment's span.
  Located doc{24, 29, 4, 1, 4, 6};
  // These tokens have no text of their own in the file, so they point at the whole comment,
  // offsets 24 to 29 without the line feed. That includes the bracket group's delimiters and the
  // literal inside it.
  EXPECT_EQ(locate(map, r.tokens[3].span), doc);
  EXPECT_EQ(locate(map, r.tokens[4].span), doc);
  EXPECT_EQ(locate(map, r.tokens[4].open), doc);
  EXPECT_EQ(locate(map, r.tokens[4].stream[2].span), doc);
  EXPECT_EQ(map.line_text(file, 2), "  a: 'x',");
}

TEST(LexerSpans, LifetimeAndJointPuncts) {
  SourceMap map;
  uint32_t file = map.add_file("a.rs", "&'ab->x");
  LexResult r = lex_file(map, file);
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r.tokens.size(), 6u);
  // The lifetime is split in two spans, the quote at 1 to 2 and its name at 2 to 4, and `->` is
  // two puncts with one byte each. Neighbours share an end and a start, as the source has no
  // whitespace.
  const uint32_t want[][2] = {{0, 1}, {1, 2}, {2, 4}, {4, 5}, {5, 6}, {6, 7}};
  for (size_t i = 0; i < 6; ++i) {
    Located l = locate(map, r.tokens[i].span);
    EXPECT_EQ(l.lo, want[i][0]) << i;
    EXPECT_EQ(l.hi, want[i][1]) << i;
  }
}

TEST(LexerSpans, TextLexingUsesCallSite) {
  LexResult r = lex_text("a (b) /// c");
  ASSERT_TRUE(r.ok());
  for (const TokenTree& t : r.tokens) {
    // Text lexed without a map has no file to point into. `open` and `close` are set to the call
    // site as well, also on tokens that are no groups.
    EXPECT_EQ(t.span, Span::call_site());
    EXPECT_EQ(t.open, Span::call_site());
    EXPECT_EQ(t.close, Span::call_site());
  }
}

TEST(SourceMapTest, Basics) {
  SourceMap map;
  EXPECT_EQ(map.info(Span::call_site()), nullptr);
  // An index that was not handed out by `add_span` gives null, just like the call site, so callers
  // have to test the result before using it.
  EXPECT_EQ(map.info(Span{7}), nullptr);
  // Mixes CR LF, LF and a last line without an ending. `line_text` counts from 1, leaves out
  // either kind of line ending and gives an empty text for a line past the end.
  uint32_t f = map.add_file("x.rs", "one\r\ntwo\nthree");
  EXPECT_EQ(map.file(f).name, "x.rs");
  EXPECT_EQ(map.line_text(f, 1), "one");
  EXPECT_EQ(map.line_text(f, 2), "two");
  EXPECT_EQ(map.line_text(f, 3), "three");
  EXPECT_EQ(map.line_text(f, 4), "");
  // Offsets 5 to 8 are the bytes of `two`: three for `one` and two for the CR LF come before it.
  Span s = map.add_span(SpanInfo{f, 5, 8, {2, 1}, {2, 4}});
  ASSERT_NE(map.info(s), nullptr);
  EXPECT_EQ(map.info(s)->lo, 5u);
}

// ---- Limits and hostile input ---------------------------------------------

TEST(LexerLimits, DeepNesting) {
  // Far beyond the limit and not closed either. The depth must be what is reported, and at the
  // first delimiter too many: those at offsets 0 to `kMaxDepth` - 1 are allowed, so the offset
  // equals `kMaxDepth`. The message spells out the number, so changing the constant means changing
  // the text here and in the `OwnText` test.
  std::string deep(100000, '(');
  LexResult r = lex_text(deep);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error->message.find("nested deeper than 1000 levels"), std::string::npos);
  EXPECT_EQ(r.error->offset, kMaxDepth);

  // Exactly at the limit still passes. This input and the next are balanced, so depth alone can
  // make the difference between them.
  std::string ok = std::string(kMaxDepth, '[') + std::string(kMaxDepth, ']');
  EXPECT_TRUE(lex_text(ok).ok());
  std::string over = std::string(kMaxDepth + 1, '{') + std::string(kMaxDepth + 1, '}');
  EXPECT_FALSE(lex_text(over).ok());
  // A doc comment's brackets count as a level too.
  std::string doc = std::string(kMaxDepth, '(') + "/// x\n" + std::string(kMaxDepth, ')');
  // The parentheses already use up the whole depth, and the bracket group made from the comment
  // would be one level more.
  EXPECT_FALSE(lex_text(doc).ok());
}

TEST(LexerLimits, PathologicalInputsFinish) {
  // Large enough that work growing with the square of the length would stand out as a run that
  // does not end in reasonable time. The test sets no time limit of its own.
  const size_t n = 200000;
  std::vector<std::string> inputs = {
      "r" + std::string(n, '#'),
      "r##\"" +
          [&] {
            // The string opens with two hashes and its body repeats a quote with one hash, each a
            // near miss of the closing `"##`. The scan has to go on after each miss without
            // starting over.
            std::string s;
            for (size_t i = 0; i < n / 2; ++i) s += "\"#";
            return s;
          }() +
          "\"##",
      [&] {
        // Block comments nest, so this opens n / 2 levels and closes none. Nested comments are not
        // delimiters, so `kMaxDepth` is not what this input tries.
        std::string s;
        for (size_t i = 0; i < n / 2; ++i) s += "/*";
        return s;
      }(),
      std::string(n, '\''),
      std::string(n, '"'),
      std::string(n, 'x') + "'",
      [&] {
        std::string s;
        for (size_t i = 0; i < n / 4; ++i) s += "'a, ";
        return s;
      }(),
      std::string(n, '/'),
      std::string(n, '.') + "1",
      std::string(n, ')'),
      "#!" + std::string(n, ' '),
      "#!" +
          [&] {
            // The search for a `[` after `#!` skips ordinary comments, so it meets the same
            // unclosed nesting before normal lexing has begun.
            std::string s;
            for (size_t i = 0; i < n / 2; ++i) s += "/*";
            return s;
          }(),
      "\"" + std::string(n, '\\'),
  };
  for (const std::string& in : inputs) {
    LexResult r = lex_text(in);
    // Either outcome is accepted, as the point is that lexing returns. A failure must still say
    // why.
    if (!r.ok()) {
      EXPECT_FALSE(r.error->message.empty());
    }
  }
  // Picks the raw string by its place in the list, so new inputs should go after it. The near
  // misses must all stay inside one literal.
  LexResult ok = lex_text(inputs[1]);
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok.tokens.size(), 1u);
}

// ---- Round trip -------------------------------------------------------------

// Kinds, texts and spacing, ignoring spans.
bool same_tokens(const TokenStream& a, const TokenStream& b) { return dump(a) == dump(b); }

TEST(Lexer, RoundTripThroughText) {
  // The first source sits in a C++ raw string without a delimiter of its own, so a `)` directly
  // followed by `"` in it would end the literal early.
  const char* sources[] = {
      R"(
//! Crate docs with "quotes"#
#![allow(dead_code)]

/// An error.
#[derive(Debug, Clone)]
pub enum Error<'a, T: std::fmt::Debug + ?Sized> where T: 'a {
    /** Block doc */
    Io { source: std::io::Error, path: &'a str },
    Parse(#[from] std::num::ParseIntError),
    Other(Box<dyn std::error::Error + Send + Sync + 'static>),
}

impl<'a, T> core::fmt::Display for Error<'a, T> {
    fn fmt(&self, f: &mut core::fmt::Formatter<'_>) -> core::fmt::Result {
        match self {
            Error::Io { source, .. } => write!(f, "io: {}", source),
            Error::Parse(e) if e.to_string().len() >= 3 => f.write_str(r#"parse "x""#),
            _ => { let x = 1..=10; let y = x.start() + 0x1F_u8 as i32 * 2.5e-3f64 as i32; Ok(()) }
        }
    }
}
macro_rules! m { ($($x:tt)*) => { $($x)* }; }
fn g() -> u8 { b'\'' + br##"a"#b"##[0] + c"z".count_bytes() as u8 + 'x' as u8 + x.0.1 as u8 }
)",
      "a.b..c...d..=e::<f>>g>>=h<<=i&&j||k!=l==m<=n",
      "'a: loop { break 'a; } '\\u{1F600}' \"\\u{1F600}\"suffix 1.0e10_f32",
  };
  for (const char* src : sources) {
    LexResult first = lex_text(src);
    ASSERT_TRUE(first.ok()) << first.error->message;
    std::string text = to_text(first.tokens);
    // The printed text may differ from the source in whitespace and comments, so tokens are
    // compared rather than text. The printer has to keep puncts apart or together as their spacing
    // says, or the second stream would differ.
    LexResult second = lex_text(text);
    ASSERT_TRUE(second.ok()) << second.error->message << "\n" << text;
    EXPECT_TRUE(same_tokens(first.tokens, second.tokens)) << text;
    // Printing what was read back must give the same text again, so the printer's output is a
    // fixed point. This catches a difference that the token comparison would not show.
    EXPECT_EQ(to_text(second.tokens), text);
  }
}

// Both lexers take `text` and give the same tokens.
void expect_same_tokens(std::string_view text) {
  LexResult full = lex_text(text);
  // A fatal check in a helper leaves the helper but not the test, so the callers' loops go on with
  // their next text. They set a trace first so that a failure names its source.
  ASSERT_TRUE(full.ok()) << full.error->message;
  TokenStream own;
  std::string error;
  ASSERT_TRUE(lex_own_text(text, own, error)) << error;
  // Compared as dumps, which cover kind, text, spacing and nesting but not spans.
  EXPECT_EQ(dump(own), dump(full.tokens));
}

// The derive lexes its templates and the TEXT runs of its answers with the
// small lexer of its own text: on everything the engine writes it must give
// exactly the full lexer's tokens, and refuse, never misread, the rest.
TEST(OwnText, LexesWhatTheEngineWritesAsTheFullLexerDoes) {
  const char* const sources[] = {
      "#[automatically_derived] #[allow(unused_qualifications)] impl #impl_generics "
      "::core::fmt::Display for #ty #ty_generics #where_clause { fn fmt(&self, "
      "__formatter: &mut ::core::fmt::Formatter) -> ::core::fmt::Result { "
      "::core::write!(__formatter, \"{}\", 0) } }",
      "fn provide<'_request>(&'_request self, request: &mut std::error::Request<'_request>)",
      "for<'workaround> #ty: ::core::fmt::Debug, 'static",
      "#(#path {..} => ::core::option::Option::None,)* #(#bounds),*",
      "let r#type = 1 ; x / / y ; a = - 1 ; x.0.1 ; 0usize 1.5 1..2 1.foo 0x1F",
      "a::<b>>=c<<=d&&e||f!=g==h<=i=>j->k ..= ... ;",
      "'a' '\\n' '\\'' \"a \\\" b\" \"\"suffix $x ? @ ~ ^ %",
      "( [ { } ] ) () [] {}",
  };
  for (const char* src : sources) {
    SCOPED_TRACE(src);
    expect_same_tokens(src);
  }
}

// The text of the derive's templates and constants, as its sources hold
// them: string literals (adjacent ones joined) given to a `Template`, to
// `own_tokens`, or returned by the lambdas of `error_template`.
struct TemplateSource {
  std::string file;
  std::string text;
};

// The C++ string literals from `at` on, joined; `at` moves past them.
std::string joined_literals(const std::string& code, size_t& at) {
  std::string text;
  while (true) {
    while (at < code.size() && std::isspace(static_cast<unsigned char>(code[at]))) ++at;
    // Reached after skipping whitespace, so literals that are adjacent in C++ are joined even
    // across lines. `at` ends on the first other character, often the closing parenthesis. A
    // comment between two literals would stop the joining, which is why the code goes through
    // `without_comments` first.
    if (at >= code.size() || code[at] != '"') return text;
    for (++at; at < code.size() && code[at] != '"'; ++at) {
      if (code[at] != '\\') {
        text += code[at];
        continue;
      }
      const char escaped = code[++at];
      // `\n` and `\t` are turned into their characters, and an escaped character other than these
      // stands for itself: `\"` gives a quote and `\\` one backslash.
      text += escaped == 'n' ? '\n' : escaped == 't' ? '\t' : escaped;
    }
    ++at;
  }
}

// C++ code without its `//` comments (a template in a comment is an
// example), string and character literals kept whole.
std::string without_comments(const std::string& code) {
  std::string out;
  // Holds the quote character that opened the current literal, or 0 outside one. It keeps `//`
  // inside a string from being taken for a comment, and an apostrophe in a string from opening a
  // character literal.
  char quote = 0;
  for (size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    if (quote) {
      out += c;
      if (c == '\\' && i + 1 < code.size()) {
        // The character after a backslash is copied unseen, so `\"` does not end the literal.
        out += code[++i];
      } else if (c == quote) {
        quote = 0;
      }
    } else if (c == '/' && i + 1 < code.size() && code[i + 1] == '/') {
      while (i < code.size() && code[i] != '\n') ++i;
      // The inner loop stops on the line feed, which the outer step then passes over, so it is
      // written out here. Code before and after the comment stays separated.
      out += '\n';
    } else {
      if (c == '"' || c == '\'') quote = c;
      out += c;
    }
  }
  return out;
}

std::vector<TemplateSource> template_sources() {
  // A template is a literal after one of these.
  const std::regex start(R"(Template\s+k\w+\(\s*(?=")|own_tokens\(\s*(?=")|)"
                         R"(error_template\(\s*\w+,\s*\[\]\s*\{\s*return\s+(?=")|)"
                         // A text that names the runtime or the error trait,
                         // made into its forms by runtime_form.
                         R"(constexpr\s+std::string_view\s+k\w+\s*=\s*(?="))");
  // Every `Template kName(` is one of those, or one of the two that
  // error_template makes from its lambda's text.
  const std::regex declared(R"(Template\s+(k\w+)\()");
  // Filled from the sources as they are on disk when the test runs, so a new template is covered
  // without being listed here.
  std::vector<TemplateSource> found;
  for (const std::string dir : {"core", "src"}) {
    // Looks at the files directly in each directory, not in its subdirectories. `ZARNEL_TEST_DATA`
    // must be a string literal, since it is joined with the next one by the compiler. A missing
    // directory throws.
    for (const auto& entry : std::filesystem::directory_iterator(ZARNEL_TEST_DATA "/../" + dir)) {
      if (entry.path().extension() != ".cpp" && entry.path().extension() != ".h") continue;
      std::ifstream in(entry.path());
      const std::string code =
          without_comments(std::string(std::istreambuf_iterator<char>(in), {}));
      const std::string file = dir + "/" + entry.path().filename().string();
      size_t literal_templates = 0;
      for (std::sregex_iterator m(code.begin(), code.end(), start), end; m != end; ++m) {
        // The patterns end in a lookahead, so the quote is not part of the match, and position
        // plus length is the index of the opening quote, where `joined_literals` has to start.
        size_t at = static_cast<size_t>(m->position() + m->length());
        std::string text = joined_literals(code, at);
        // Of the string constants, only the runtime's texts are templates.
        if (m->str().starts_with("constexpr") && text.find("#zarnel") == std::string::npos &&
            text.find("#error_trait") == std::string::npos) {
          continue;
        }
        found.push_back({file, std::move(text)});
        // Adds 1 for a match of the first pattern only. The others begin with `own_tokens`,
        // `error_template` or `constexpr`, and have no `Template` declaration to be balanced
        // against.
        literal_templates += m->str().starts_with("Template");
      }
      size_t declared_templates = 0;
      for (std::sregex_iterator m(code.begin(), code.end(), declared), end; m != end; ++m) {
        const std::string name = (*m)[1];
        // `kCore` and `kStd` have no literal after their parenthesis; their text is already
        // collected through the `error_template` pattern. With these left out the two counts must
        // agree, or a template would go untested without notice.
        declared_templates += name != "kCore" && name != "kStd";
      }
      EXPECT_EQ(literal_templates, declared_templates)
          << file << ": a Template made from something other than a literal";
    }
  }
  return found;
}

// The derive lexes its templates and constants with its own lexer: each of
// them must give exactly the full lexer's tokens, in both the std and the
// core form of the error trait's path.
TEST(OwnText, LexesEveryTemplateOfTheDeriveAsTheFullLexerDoes) {
  const std::vector<TemplateSource> sources = template_sources();
  // Guards against passing with nothing checked, for example when a pattern no longer matches how
  // templates are declared.
  EXPECT_GT(sources.size(), 40u) << "the templates were not found in core/ and src/";
  const auto replaced = [](std::string text, std::string_view from, std::string_view to) {
    // Searches from the start after each replacement, so it ends only if `to` does not contain
    // `from`. That holds for the pairs used below.
    for (size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, from.size(), to);
    return text;
  };
  for (const TemplateSource& source : sources) {
    const std::string zarnel = replaced(source.text, "#zarnel", "::zarnel");
    const std::string std_form = replaced(zarnel, "#error_trait", "::zarnel::__private::Error");
    // The core form also rewrites paths that a template spells out, so `::std::error::` becomes
    // `::core::error::` there. Placeholders other than the two replaced here stay in the text and
    // are lexed as a `#` and a name.
    const std::string core_form = replaced(replaced(zarnel, "#error_trait", "::core::error::Error"),
                                           "::std::error::", "::core::error::");
    for (const std::string& text : {std_form, core_form}) {
      SCOPED_TRACE(source.file + ": " + text);
      expect_same_tokens(text);
    }
  }
}

TEST(OwnText, RefusesWhatTheEngineNeverWrites) {
  // Messages are compared in full, with the byte offset. For an unbalanced closer that is the
  // closer itself, byte 4 in `( a ]`, while something unclosed is reported where it opens, byte 0
  // in `{ a`.
  const Case cases[] = {
      {"a // b", "a comment (byte 2 of the text)"},
      {"a /* b */", "a comment (byte 2 of the text)"},
      {"caf\xC3\xA9", "a character the engine never writes (byte 3 of the text)"},
      {"a b\"x\"", "a prefixed literal (byte 2 of the text)"},
      {"a r\"x\"", "a prefixed literal (byte 2 of the text)"},
      {"a r#\"x\"#", "a prefixed literal (byte 2 of the text)"},
      {"a b'x'", "a prefixed literal (byte 2 of the text)"},
      {"( a ]", "unbalanced delimiter (byte 4 of the text)"},
      {"a )", "unbalanced delimiter (byte 2 of the text)"},
      {"{ a", "unclosed delimiter (byte 0 of the text)"},
      {"\"abc", "an unclosed string (byte 0 of the text)"},
      {"'", "an unclosed character literal (byte 0 of the text)"},
      {"''", "an unclosed character literal (byte 0 of the text)"},
  };
  for (const Case& c : cases) {
    TokenStream out;
    std::string error;
    EXPECT_FALSE(lex_own_text(c.src, out, error)) << c.src;
    EXPECT_EQ(error, c.want) << c.src;
  }
  TokenStream deep;
  std::string error;
  // Balanced on purpose, so that depth is the sole reason to refuse it. The small lexer keeps to
  // the same `kMaxDepth` as the full one.
  EXPECT_FALSE(
      lex_own_text(std::string(kMaxDepth + 1, '(') + std::string(kMaxDepth + 1, ')'), deep, error));
  EXPECT_NE(error.find("nested deeper than 1000 levels"), std::string::npos) << error;
}

}  // namespace
}  // namespace zarnel
