// The wire decoders against malformed buffers, beyond wire_test's cases:
// the answer's own framing (one span per group, INTEGER records), and every
// single-byte change and every cut of valid buffers of both kinds. A bad
// buffer is refused with a message that names a byte inside it; nothing is
// ever read out of bounds (the sanitizers watch).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/limits.h"
#include "core/token.h"
#include "core/wire.h"

namespace zarnel::wire {
namespace {

std::string b(std::initializer_list<int> bytes) {
  std::string s = "Z1";
  for (int x : bytes) s.push_back(static_cast<char>(x));
  return s;
}

bool decode(bool answer, std::string_view buffer, TokenStream& out, std::string& error) {
  return answer ? decode_answer(buffer, out, error) : decode_input(buffer, out, error);
}

// The byte offset an error names ("... at byte N"), or -1.
long named_offset(const std::string& error) {
  size_t at = error.rfind("at byte ");
  if (at == std::string::npos) return -1;
  return std::stol(error.substr(at + 8));
}

struct Case {
  const char* name;
  std::string bytes;
  const char* reason;  // nullptr: decodes
};

TEST(WireDecoder, AnswerFraming) {
  const Case cases[] = {
      {"group with its one span", b({0x01, 0x01, 0x05, 0x00}), nullptr},
      {"integer", b({0x08, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}), nullptr},
      // An input-style group read as an answer: the spans it does not take
      // become an empty literal.
      {"group with three spans", b({0x01, 0x01, 0x05, 0x06, 0x07, 0x00}), "empty literal"},
      {"integer without a value", b({0x08, 0x00}), "truncated"},
      {"integer without anything", b({0x08}), "truncated"},
      {"integer of 2^32", b({0x08, 0x00, 0x80, 0x80, 0x80, 0x80, 0x10}), "32 bits"},
      {"integer of six bytes", b({0x08, 0x00, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00}),
       "longer than 5 bytes"},
      {"tag 10", b({0x0A}), "bad tag 10"},
      {"resolved identifier", b({0x09, 0x05, 0x02, 0x03, 0x01, 'a'}), nullptr},
      {"resolved raw identifier", b({0x09, 0x05, 0x03, 0x03, 0x01, 'a'}), nullptr},
      {"resolved punct", b({0x09, 0x05, 0x04, '+', 0x03}),
       "RESOLVED not followed by an identifier"},
      {"resolved literal", b({0x09, 0x05, 0x06, 0x03, 0x01, '1'}), "RESOLVED not followed"},
      {"resolved at the end", b({0x09, 0x05}), "RESOLVED not followed"},
      {"resolved twice", b({0x09, 0x05, 0x09, 0x05, 0x02, 0x03, 0x01, 'a'}),
       "RESOLVED not followed"},
      {"resolved without its span", b({0x09}), "truncated"},
      {"text without anything", b({0x07}), "truncated"},
      {"text that does not lex", b({0x07, 0x01, 0x01, '"'}), "does not lex"},
      {"text with more trees than it says", b({0x07, 0x01, 0x03, 'a', ' ', 'b'}),
       "holds 2 trees, not 1"},
      {"text of no trees", b({0x07, 0x00, 0x00}), "holds 0 trees"},
      {"END at top level", b({0x02, 0x00, 0x01, 'a', 0x00}), "END without an open group"},
      {"unclosed group", b({0x01, 0x00, 0x00, 0x02, 0x00, 0x01, 'a'}), "1 unclosed"},
      {"bad delimiter", b({0x01, 0x04, 0x00, 0x00}), "bad delimiter 4"},
      {"punct without span", b({0x04, '+'}), "truncated"},
      {"identifier of bad UTF-8", b({0x02, 0x00, 0x01, 0xFF}), "UTF-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TokenStream out;
    std::string error;
    bool ok = decode_answer(c.bytes, out, error);
    if (c.reason == nullptr) {
      EXPECT_TRUE(ok) << error;
      continue;
    }
    EXPECT_FALSE(ok);
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    long at = named_offset(error);
    EXPECT_GE(at, 0) << error;
    EXPECT_LE(at, static_cast<long>(c.bytes.size())) << error;
  }
}

TEST(WireDecoder, InputGroupNeedsAllThreeSpans) {
  for (const std::string& bytes :
       {b({0x01, 0x00}), b({0x01, 0x00, 0x01}), b({0x01, 0x00, 0x01, 0x02}),
        b({0x01, 0x00, 0x01, 0x02, 0x80})}) {
    TokenStream out;
    std::string error;
    EXPECT_FALSE(decode_input(bytes, out, error));
    EXPECT_NE(error.find("truncated"), std::string::npos) << error;
  }
}

// An answer holds the deepest input a few levels deeper, so its bound is
// its own.
TEST(WireDecoder, AnswerNestingIsBounded) {
  for (uint32_t depth : {kMaxAnswerDepth, kMaxAnswerDepth + 1}) {
    std::string s = "Z1";
    for (uint32_t i = 0; i < depth; ++i) s += std::string("\x01\x00\x00", 3);
    s.append(depth, '\x00');
    TokenStream out;
    std::string error;
    bool ok = decode_answer(s, out, error);
    EXPECT_EQ(ok, depth == kMaxAnswerDepth) << error;
    if (!ok) {
      EXPECT_NE(error.find("nested deeper"), std::string::npos) << error;
    }
  }
}

// A buffer with every kind of record, inside a group, so that no change of
// one byte and no cut leaves the framing trivially intact.
TokenStream sample() {
  TokenStream inner;
  inner.push(TokenTree::ident("x\u00e9", Span{200}));
  inner.push(TokenTree::punct(':', Spacing::Joint, Span{3}));
  inner.push(TokenTree::punct(':', Spacing::Alone, Span{4}));
  inner.push(TokenTree::literal("\"s\u2603\"", Span{70000}));
  inner.push(TokenTree::literal("42", Span{5}));
  inner.push(TokenTree::ident("type", Span{6}, /*raw=*/true));
  TokenStream none;
  none.push(TokenTree::ident("T", Span{7}));
  inner.push(TokenTree::group(Delimiter::None, none, Span{8}, Span{9}, Span{10}));
  TokenStream outer;
  outer.push(TokenTree::group(Delimiter::Brace, inner, Span{1}, Span{2}, Span{11}));
  return outer;
}

void expect_sound(bool answer, std::string_view bytes) {
  // A copy of exactly these bytes, so a read past the end is caught.
  std::vector<char> copy(bytes.begin(), bytes.end());
  std::string_view view(copy.data(), copy.size());
  TokenStream out;
  std::string error;
  if (!decode(answer, view, out, error)) {
    ASSERT_FALSE(error.empty());
    if (named_offset(error) >= 0) {
      ASSERT_LE(named_offset(error), static_cast<long>(view.size())) << error;
    }
    return;
  }
  // What decodes encodes to a buffer that decodes to the same tokens.
  std::string again;
  if (answer) {
    encode_answer(out, again);
  } else {
    encode_input(out, again);
  }
  TokenStream twice;
  ASSERT_TRUE(decode(answer, again, twice, error)) << error;
  std::string a, b2;
  encode_input(out, a);
  encode_input(twice, b2);
  ASSERT_EQ(a, b2);
}

TEST(WireDecoder, EveryByteChangeAndCut) {
  for (bool answer : {false, true}) {
    SCOPED_TRACE(answer ? "answer" : "input");
    std::string valid;
    if (answer) {
      encode_answer(sample(), valid);
    } else {
      encode_input(sample(), valid);
    }
    for (size_t at = 0; at < valid.size(); ++at) {
      for (int value = 0; value < 256; ++value) {
        std::string changed = valid;
        changed[at] = static_cast<char>(value);
        expect_sound(answer, changed);
      }
      std::string dropped = valid;
      dropped.erase(at, 1);
      expect_sound(answer, dropped);
      expect_sound(answer, std::string_view(valid).substr(0, at));
    }
  }
}

}  // namespace
}  // namespace zarnel::wire
