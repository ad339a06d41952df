// The UTF-8 module: the strict check every outside text goes through, and
// decoding and encoding at the edges of each sequence length.
#include <gtest/gtest.h>

#include <string>

#include "core/utf8.h"

namespace zarnel {
namespace {

TEST(Utf8, FindsTheFirstSequenceThatIsNotWellFormed) {
  struct Case {
    std::string text;
    size_t invalid_at;  // text.size() when it is all well-formed
  };
  const Case cases[] = {
      {"", 0},
      {"plain ascii, longer than one word of eight", 42},
      {"\x7F\xC2\x80\xDF\xBF", 5},                  // the ends of one and two bytes
      {"\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80", 9},  // U+0800, U+D7FF, U+E000
      {"\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", 8},      // U+10000, U+10FFFF
      {"abc\xC0\xAF", 3},                           // overlong two-byte form
      {"\xC1\xBF", 0},
      {"\xE0\x9F\xBF", 0},      // overlong three-byte form
      {"\xF0\x8F\xBF\xBF", 0},  // overlong four-byte form
      {"ok \xED\xA0\x80", 3},   // a surrogate
      {"\xF4\x90\x80\x80", 0},  // past U+10FFFF
      {"\xF5\x80\x80\x80", 0},
      {"\x80", 0},          // a continuation alone
      {"\xC3\xA9\xC3", 2},  // cut short by the end
      {"\xE2\x82", 0},
      {"\xE2\x28\xA1", 0},  // no continuation
      {"\xF0\x9F\x98", 0},
      {"eight ok\xFF", 8},  // right after the fast path
      {std::string("nul\0byte", 8), 8},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf8::find_invalid(c.text), c.invalid_at) << c.text;
    EXPECT_EQ(utf8::is_valid(c.text), c.invalid_at == c.text.size()) << c.text;
  }
}

TEST(Utf8, DecodesWhatItEncodes) {
  const char32_t scalars[] = {0,      0x41,   0x7F,   0x80,    0x7FF,   0x800,   0xD7FF,
                              0xE000, 0xFFFD, 0xFFFF, 0x10000, 0x1F980, 0x10FFFF};
  for (char32_t c : scalars) {
    std::string text;
    utf8::append(text, c);
    const uint32_t want = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    ASSERT_EQ(text.size(), want) << static_cast<uint32_t>(c);
    EXPECT_TRUE(utf8::is_valid(text)) << static_cast<uint32_t>(c);
    EXPECT_EQ(utf8::sequence_length(static_cast<unsigned char>(text[0])), want);
    const utf8::Scalar d = utf8::decode(text);
    EXPECT_EQ(d.value, c);
    EXPECT_EQ(d.length, want);
  }
}

TEST(Utf8, DecodesAtAnOffsetAndStopsAtTheEnd) {
  const std::string text = "a\xC3\xA9\xE2\x82\xAC";  // a, é, €
  EXPECT_EQ(utf8::decode(text, 1).value, U'\u00E9');
  EXPECT_EQ(utf8::decode(text, 3).value, U'\u20AC');
  EXPECT_EQ(utf8::decode(text, 3).length, 3u);
  EXPECT_EQ(utf8::decode(text, 6).length, 0u);
  EXPECT_EQ(utf8::decode("", 0).length, 0u);
  // A sequence that the end cuts short reads as one replacement character
  // over what is left, so a loop over it ends.
  const utf8::Scalar cut = utf8::decode(text.substr(0, 5), 3);
  EXPECT_EQ(cut.value, U'\uFFFD');
  EXPECT_EQ(cut.length, 2u);
  EXPECT_EQ(utf8::count(text), 3u);
  EXPECT_TRUE(utf8::is_continuation(static_cast<unsigned char>(text[2])));
  EXPECT_FALSE(utf8::is_continuation(static_cast<unsigned char>(text[1])));
}

}  // namespace
}  // namespace zarnel
