#include "core/wire.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/limits.h"
#include "core/token.h"
#include "src/lib.h"
#include "text/lexer.h"
#include "text/printer.h"

namespace zarnel::wire {
namespace {

// A structural dump with every span, so two streams compare equal exactly
// when the codec preserved everything it is meant to.
void dump(const TokenStream& s, std::string& out) {
  for (const TokenTree& t : s) {
    switch (t.kind) {
      case TokenKind::Group:
        out += "G" + std::to_string(static_cast<int>(t.delimiter)) + "@" +
               std::to_string(t.span.id) + "/" + std::to_string(t.open.id) + "/" +
               std::to_string(t.close.id) + "[";
        dump(t.stream, out);
        out += "]";
        break;
      case TokenKind::Ident: out += (t.raw ? "R:" : "I:") + std::string(t.text); break;
      case TokenKind::Punct:
        out += std::string("P:") + t.ch + (t.spacing == Spacing::Joint ? "j" : "a");
        break;
      case TokenKind::Literal: out += "L:" + std::string(t.text); break;
    }
    if (!t.is_group()) out += "@" + std::to_string(t.span.id);
    out += " ";
  }
}
std::string dump(const TokenStream& s) {
  std::string out;
  dump(s, out);
  return out;
}

TokenStream of(std::vector<TokenTree> trees) {
  TokenStream s;
  for (auto& t : trees) s.push(std::move(t));
  return s;
}

// Every kind of record, every delimiter, nested, with span ids that need
// one to five varint bytes and text that is not ASCII.
TokenStream sample() {
  TokenStream inner = of({
      TokenTree::ident("path", Span{127}),
      TokenTree::punct(':', Spacing::Joint, Span{128}),
      TokenTree::punct(':', Spacing::Alone, Span{16383}),
      TokenTree::literal("\"r\u00e9sum\u00e9 \u2603 \U0001F600\"", Span{16384}),
      TokenTree::literal("1u8", Span{0xFFFFFFFFu}),
      TokenTree::group(Delimiter::None, of({TokenTree::ident("T", Span{9})}), Span{10}, Span{11},
                       Span{12}),
  });
  TokenStream deeper = of({
      TokenTree::group(Delimiter::Bracket, inner, Span{20}, Span{21}, Span{22}),
      TokenTree::group(Delimiter::Parenthesis, TokenStream(), Span{23}, Span{24}, Span{25}),
  });
  return of({
      TokenTree::punct('#', Spacing::Alone, Span{1}),
      TokenTree::ident("type", Span{2}, /*raw=*/true),
      TokenTree::ident("\u00fcber", Span{3}),
      TokenTree::group(Delimiter::Brace, deeper, Span{4}, Span{5}, Span{6}),
      TokenTree::punct('\'', Spacing::Joint, Span{7}),
      TokenTree::ident("a", Span{8}),
      TokenTree::literal("0", Span{0}),
  });
}

// The same stream as the answer decoder rebuilds it: one span per group.
TokenStream collapsed(const TokenStream& s) {
  TokenStream out;
  for (TokenTree t : s) {
    if (t.is_group()) {
      t.stream = collapsed(t.stream);
      t.set_span(t.span);
    }
    out.push(std::move(t));
  }
  return out;
}

TEST(Wire, InputRoundTripKeepsEverySpan) {
  TokenStream original = sample();
  std::string buffer;
  encode_input(original, buffer);
  TokenStream decoded;
  std::string error;
  ASSERT_TRUE(decode_input(buffer, decoded, error)) << error;
  EXPECT_EQ(dump(decoded), dump(original));

  // Encoding is a function of the tokens: a second trip gives the same bytes.
  std::string again;
  encode_input(decoded, again);
  EXPECT_EQ(again, buffer);
}

TEST(Wire, AnswerRoundTripKeepsTheWholeSpanOfGroups) {
  TokenStream original = sample();
  std::string buffer;
  encode_answer(original, buffer);
  TokenStream decoded;
  std::string error;
  ASSERT_TRUE(decode_answer(buffer, decoded, error)) << error;
  EXPECT_EQ(dump(decoded), dump(collapsed(original)));
}

// Text runs. A case is source text in which `$` before a token gives it a
// span of its own (a group: its delimiters); the marked answer is described
// as its TEXT runs in «», and every other record as its token, with `@`
// and the span for a span of its own.
TokenStream with_spans(const TokenStream& in, uint32_t& next) {
  TokenStream out;
  bool own = false;
  for (TokenTree t : in) {
    if (t.is_punct('$')) {
      own = true;
      continue;
    }
    if (t.is_group()) t.stream = with_spans(t.stream, next);
    if (own) t.set_span(Span{next++});
    own = false;
    out.push(std::move(t));
  }
  return out;
}

std::string describe_marked(std::string_view bytes) {
  std::string out;
  size_t p = 0;
  auto varint = [&] {
    uint32_t v = 0;
    for (int shift = 0;; shift += 7) {
      uint8_t byte = static_cast<uint8_t>(bytes[p++]);
      v |= static_cast<uint32_t>(byte & 0x7F) << shift;
      if (byte < 0x80) return v;
    }
  };
  auto text = [&] {
    uint32_t len = varint();
    std::string_view t = bytes.substr(p, len);
    p += len;
    return std::string(t);
  };
  auto span = [&](uint32_t id) { return id ? "@" + std::to_string(id) : ""; };
  std::vector<std::string> closers;
  while (p < bytes.size()) {
    if (!out.empty()) out += ' ';
    const uint8_t tag = static_cast<uint8_t>(bytes[p++]);
    switch (tag) {
      case kText: {
        uint32_t trees = varint();
        out += "«" + text() + "»" + std::to_string(trees);
        break;
      }
      case kGroup: {
        uint8_t d = static_cast<uint8_t>(bytes[p++]);
        static const char* const opens[] = {"(", "{", "[", "⁅"};
        static const char* const closes[] = {")", "}", "]", "⁆"};
        out += opens[d] + span(varint());
        closers.push_back(closes[d]);
        break;
      }
      case kEnd:
        if (closers.empty()) {
          out += "END";  // of a group opened before these records
          break;
        }
        out += closers.back();
        closers.pop_back();
        break;
      case kAlone:
      case kJoint: {
        char ch = bytes[p++];
        out += std::string(1, ch) + (tag == kJoint ? "j" : "") + span(varint());
        break;
      }
      case kInteger: {
        uint32_t id = varint();
        out += std::to_string(varint()) + span(id);
        break;
      }
      case kResolved: out += "~" + std::to_string(varint()); break;
      default: {
        uint32_t id = varint();
        out += (tag == kRaw ? "r#" : "") + text() + span(id);
        break;
      }
    }
  }
  return out;
}

TEST(Wire, TextRunsTakeWhatTextCanSayExactly) {
  struct Case {
    const char* source;
    size_t min_records;
    const char* marked;
  };
  const Case cases[] = {
      {"impl ::core::fmt::Display for X {}", 1, "«impl :: core :: fmt :: Display for X {}»13"},
      {"fn fmt(&self) -> $Name { self . $field }", 1,
       "«fn fmt (& self) ->»5 Name@1 { «self .»2 field@2 }"},
      // A short run stays records, a long one becomes text.
      {"a . $b ( x , y , z , w )", 4, "a . b@1 «(x , y , z , w)»1"},
      // A Joint punct only before a punct of the same run.
      {"a :: $b ; c :$: d", 1, "«a ::»3 b@1 «; c»2 :j :@2 «d»1"},
      {"x = $'a ;", 1, "«x =»2 'j@1 «a ;»2"},
      {"x = 'a ; y = &'b u8", 1, "«x = 'a ; y = & 'b u8»11"},
      {"a = - 1 ;", 1, "«a = - 1 ;»5"},
      {"x / / y", 1, "«x / / y»4"},
      // Raw identifiers travel as text.
      {"let r#type = 1 ;", 1, "«let r#type = 1 ;»5"},
      // Groups: a group with a span of its own stays a record.
      {"f $( x ) ;", 1, "«f»1 (@1 «x»1 ) «;»1"},
      {"a [ b { c ( $d ) } ] e", 1, "«a»1 [ «b»1 { «c»1 ( d@1 ) } ] «e»1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    LexResult lexed = lex_text(c.source);
    ASSERT_TRUE(lexed.ok());
    uint32_t next = 1;
    TokenStream tokens = with_spans(lexed.tokens, next);
    std::string records, marked;
    encode_answer(tokens, records);
    ASSERT_TRUE(mark_text_runs(std::string_view(records).substr(2), marked, c.min_records));
    EXPECT_EQ(describe_marked(marked), c.marked);
    // The text means the very trees it replaces.
    TokenStream decoded;
    std::string error;
    ASSERT_TRUE(decode_answer("Z1" + marked, decoded, error)) << error;
    EXPECT_EQ(dump(decoded), dump(collapsed(tokens)));
  }
}

TEST(Wire, TextRunsKeepWhatTextCannotSay) {
  TokenStream none_group = of(
      {TokenTree::ident("a", Span{}),
       TokenTree::group(Delimiter::None,
                        of({TokenTree::ident("b", Span{}), TokenTree::ident("c", Span{})}), Span{}),
       TokenTree::ident("d", Span{})});
  TokenStream negative = of({TokenTree::ident("x", Span{}), TokenTree::literal("-1", Span{}),
                             TokenTree::punct('\'', Spacing::Joint, Span{}),
                             TokenTree::ident("r", Span{}, /*raw=*/true),
                             TokenTree::ident("self", Span{}, /*raw=*/true)});
  const std::pair<TokenStream, const char*> cases[] = {
      // An invisible group stays a group; its contents may be text.
      {none_group, "«a»1 ⁅ «b c»2 ⁆ «d»1"},
      // A negative literal is one tree, `-1` as text two; a quote before a
      // raw identifier would lex as a raw lifetime; `r#self` is no token.
      {negative, "«x»1 -1 'j «r#r»1 r#self"},
  };
  for (const auto& [tokens, expected] : cases) {
    std::string records, marked;
    encode_answer(tokens, records);
    ASSERT_TRUE(mark_text_runs(std::string_view(records).substr(2), marked, 1));
    EXPECT_EQ(describe_marked(marked), expected);
  }
  // A template's run may open groups it does not close and close groups it
  // did not open: those stay records.
  std::string out;
  const std::string part = std::string(
      "\x02\x00\x01"
      "a"
      "\x00"
      "\x02\x00\x01"
      "b"
      "\x01\x01\x00"
      "\x02\x00\x01"
      "c",
      16);
  ASSERT_TRUE(mark_text_runs(part, out, 1));
  EXPECT_EQ(describe_marked(out), "«a»1 END «b»1 { «c»1");
  // Malformed, or marked already: nothing to mark.
  EXPECT_FALSE(mark_text_runs(std::string("\x0A", 1), out));
  EXPECT_FALSE(mark_text_runs(std::string("\x09\x05", 2), out));
  EXPECT_FALSE(mark_text_runs(std::string("\x07\x01\x01a", 4), out));
}

// The exact bytes, which the bridge on the other side of the ABI must
// produce and read byte for byte.
TEST(Wire, ByteLayout) {
  TokenStream s = of({
      TokenTree::ident("a", Span{1}),
      TokenTree::group(Delimiter::Parenthesis,
                       of({TokenTree::punct('+', Spacing::Joint, Span{300}),
                           TokenTree::literal("'x'", Span{2})}),
                       Span{3}, Span{4}, Span{5}),
      TokenTree::ident("b", Span{0}, /*raw=*/true),
      TokenTree::literal("7", Span{6}),
  });
  std::string input;
  encode_input(s, input);
  static constexpr char kInput[] =
      "Z1"
      "\x02\x01\x01"
      "a"
      "\x01\x00\x03\x04\x05"
      "\x05+\xAC\x02"
      "\x06\x02\x03'x'"
      "\x00"
      "\x03\x00\x01"
      "b"
      "\x06\x06\x01"
      "7";
  EXPECT_EQ(input, std::string(kInput, sizeof kInput - 1));
  std::string answer;
  encode_answer(s, answer);
  static constexpr char kAnswer[] =
      "Z1"
      "\x02\x01\x01"
      "a"
      "\x01\x00\x03"
      "\x05+\xAC\x02"
      "\x06\x02\x03'x'"
      "\x00"
      "\x03\x00\x01"
      "b"
      "\x08\x06\x07";
  EXPECT_EQ(answer, std::string(kAnswer, sizeof kAnswer - 1));
}

// An identifier that resolves at another span than its own carries that
// span in a RESOLVED record before it, through every writer and the
// decoder; one that resolves at its own needs none, and none goes into
// text, whatever its location.
TEST(Wire, ResolvedIdentifiersKeepBothSpans) {
  TokenStream s = of({
      TokenTree::ident_resolved_at("a", Span{1}, Span{2}),
      TokenTree::ident_resolved_at("b", Span{3}, Span{3}),
      TokenTree::ident_resolved_at("r", Span{0}, Span{300}, /*raw=*/true),
  });
  static constexpr char kAnswer[] =
      "Z1"
      "\x09\x02\x02\x01\x01"
      "a"
      "\x02\x03\x01"
      "b"
      "\x09\xAC\x02\x03\x00\x01"
      "r";
  const std::string expected(kAnswer, sizeof kAnswer - 1);
  std::string answer;
  encode_answer(s, answer);
  EXPECT_EQ(answer, expected);
  TokenBuffer buffer;
  buffer.append(s);
  EXPECT_EQ("Z1" + std::string(buffer.bytes()), expected);

  TokenStream decoded;
  std::string error;
  ASSERT_TRUE(decode_answer(answer, decoded, error)) << error;
  ASSERT_EQ(decoded.size(), 3u);
  EXPECT_EQ(decoded[0].resolution(), Span{2});
  EXPECT_EQ(decoded[1].resolution(), Span{3});
  EXPECT_FALSE(decoded[1].resolves_elsewhere());
  EXPECT_EQ(decoded[2].resolution(), Span{300});
  EXPECT_TRUE(decoded[2].raw);

  TokenStream around = of({TokenTree::ident("x", Span{}), s[2], TokenTree::ident("y", Span{})});
  std::string records, marked;
  encode_answer(around, records);
  ASSERT_TRUE(mark_text_runs(std::string_view(records).substr(2), marked, 1));
  EXPECT_EQ(describe_marked(marked), "«x»1 ~300 r#r «y»1");
}

// Only text that reads back identically goes out as INTEGER.
TEST(Wire, AnswerIntegers) {
  struct Case {
    const char* text;
    bool integer;
  };
  const Case cases[] = {
      {"0", true},           {"42", true},           {"4294967295", true},
      {"4294967296", false}, {"99999999999", false}, {"007", false},
      {"1_000", false},      {"1u32", false},        {"0x10", false},
      {"1.0", false},        {"1e3", false},         {"\"1\"", false},
      {"-1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TokenStream s = of({TokenTree::literal(c.text, Span{5})});
    std::string buffer;
    encode_answer(s, buffer);
    ASSERT_GT(buffer.size(), 2u);
    EXPECT_EQ(static_cast<uint8_t>(buffer[2]) == kInteger, c.integer);
    TokenStream decoded;
    std::string error;
    ASSERT_TRUE(decode_answer(buffer, decoded, error)) << error;
    EXPECT_EQ(dump(decoded), dump(s));
  }
}

struct Malformed {
  const char* name;
  std::string bytes;
  const char* reason;  // a part of the error message
};

std::string b(std::initializer_list<int> bytes) {
  std::string s = "Z1";
  for (int x : bytes) s.push_back(static_cast<char>(x));
  return s;
}

TEST(Wire, RejectsMalformedBuffers) {
  const Malformed cases[] = {
      {"empty", "", "magic"},
      {"one byte", "Z", "magic"},
      {"wrong version", "Z2", "magic"},
      {"bad tag", b({0x0A}), "bad tag 10"},
      {"answer-only record", b({0x09, 0x01, 0x02, 0x01, 0x01, 'a'}), "RESOLVED record in an input"},
      {"TEXT in input", b({0x07, 0x01, 0x01, 'a'}), "TEXT record in an input"},
      {"high tag", b({0xFF}), "bad tag 255"},
      {"END at top level", b({0x00}), "END without an open group"},
      {"unclosed group", b({0x01, 0x00, 0x00, 0x00, 0x00}), "unclosed"},
      {"bad delimiter", b({0x01, 0x04, 0x00, 0x00, 0x00, 0x00}), "bad delimiter"},
      {"group missing spans", b({0x01, 0x00, 0x00}), "truncated"},
      {"punct letter", b({0x04, 'a', 0x00}), "bad punct character"},
      {"punct space", b({0x05, ' ', 0x00}), "bad punct character"},
      {"punct NUL", b({0x04, 0x00, 0x00}), "bad punct character"},
      {"punct non-ASCII", b({0x04, 0xC3, 0x00}), "bad punct character"},
      {"punct bracket", b({0x04, '(', 0x00}), "bad punct character"},
      {"empty identifier", b({0x02, 0x00, 0x00}), "empty identifier"},
      {"empty raw identifier", b({0x03, 0x00, 0x00}), "empty identifier"},
      {"empty literal", b({0x06, 0x00, 0x00}), "empty literal"},
      {"text past the end", b({0x02, 0x00, 0x05, 'a', 'b'}), "truncated"},
      {"huge text length", b({0x02, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}), "truncated"},
      {"varint of six bytes", b({0x02, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00}), "longer than 5 bytes"},
      {"varint of 2^32", b({0x02, 0x80, 0x80, 0x80, 0x80, 0x10, 0x01, 'a'}), "32 bits"},
      {"truncated varint", b({0x02, 0x80}), "truncated varint"},
      {"overlong UTF-8", b({0x02, 0x00, 0x02, 0xC0, 0x80}), "UTF-8"},
      {"overlong 3-byte UTF-8", b({0x02, 0x00, 0x03, 0xE0, 0x80, 0x80}), "UTF-8"},
      {"surrogate", b({0x06, 0x00, 0x03, 0xED, 0xA0, 0x80}), "UTF-8"},
      {"past U+10FFFF", b({0x02, 0x00, 0x04, 0xF4, 0x90, 0x80, 0x80}), "UTF-8"},
      {"lead byte F5", b({0x02, 0x00, 0x01, 0xF5}), "UTF-8"},
      {"stray continuation", b({0x02, 0x00, 0x02, 'a', 0x80}), "UTF-8"},
      {"cut sequence", b({0x02, 0x00, 0x02, 'a', 0xE2}), "UTF-8"},
      {"INTEGER in input", b({0x08, 0x00, 0x01}), "INTEGER"},
  };
  for (const Malformed& c : cases) {
    SCOPED_TRACE(c.name);
    TokenStream out;
    std::string error;
    EXPECT_FALSE(decode_input(c.bytes, out, error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

TEST(Wire, RejectsEveryTruncation) {
  // One outer group, so no proper prefix past the magic is a whole buffer.
  TokenStream s = of({TokenTree::group(Delimiter::Brace, sample(), Span{1}, Span{2}, Span{3})});
  std::string input, answer;
  encode_input(s, input);
  encode_answer(s, answer);
  for (auto [buffer, is_answer] : {std::pair{input, false}, {answer, true}}) {
    for (size_t n = 0; n < buffer.size(); ++n) {
      SCOPED_TRACE(n);
      // A copy of exactly n bytes, so ASan sees any read past the end.
      std::vector<char> prefix(buffer.begin(), buffer.begin() + n);
      std::string_view view(prefix.data(), n);
      TokenStream out;
      std::string error;
      bool ok = is_answer ? decode_answer(view, out, error) : decode_input(view, out, error);
      if (n == 2) {
        EXPECT_TRUE(ok) << "the bare magic is an empty stream";
      } else {
        EXPECT_FALSE(ok);
        EXPECT_FALSE(error.empty());
      }
    }
  }
}

std::string nested(uint32_t depth) {
  std::string s = "Z1";
  for (uint32_t i = 0; i < depth; ++i) s += std::string("\x01\x03\x00\x00\x00", 5);
  s += std::string("\x02\x00\x01x", 4);
  s.append(depth, '\x00');
  return s;
}

TEST(Wire, NestingDepthIsBounded) {
  TokenStream out;
  std::string error;
  ASSERT_TRUE(decode_input(nested(kMaxDepth), out, error)) << error;
  std::string again;
  encode_input(out, again);
  EXPECT_EQ(again, nested(kMaxDepth));

  EXPECT_FALSE(decode_input(nested(kMaxDepth + 1), out, error));
  EXPECT_NE(error.find("nested deeper"), std::string::npos) << error;

  // Far deeper than any native stack could follow, and never closed.
  std::string deep = "Z1";
  for (int i = 0; i < 1'000'000; ++i) deep += std::string("\x01\x00\x00\x00\x00", 5);
  EXPECT_FALSE(decode_input(deep, out, error));
  EXPECT_NE(error.find("nested deeper"), std::string::npos) << error;
}

// Random corruption of a valid buffer: whatever the verdict, no read outside
// the buffer and no crash (the sanitizers watch), and a message on failure.
TEST(Wire, SurvivesCorruptedBuffers) {
  std::string valid;
  encode_input(sample(), valid);
  std::mt19937 rng(12345);
  for (int round = 0; round < 20000; ++round) {
    std::vector<char> bytes(valid.begin(), valid.end());
    int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) {
      size_t at = rng() % bytes.size();
      switch (rng() % 3) {
        case 0: bytes[at] = static_cast<char>(rng()); break;
        case 1: bytes.erase(bytes.begin() + static_cast<long>(at)); break;
        case 2:
          bytes.insert(bytes.begin() + static_cast<long>(at), static_cast<char>(rng()));
          break;
      }
      if (bytes.empty()) break;
    }
    std::string_view view(bytes.data(), bytes.size());
    TokenStream out;
    std::string error;
    if (!decode_input(view, out, error)) {
      EXPECT_FALSE(error.empty());
    } else {
      // Whatever decodes must encode back to the same bytes, modulo the
      // non-canonical varints a corruption can create.
      std::string again;
      encode_input(out, again);
      TokenStream twice;
      ASSERT_TRUE(decode_input(again, twice, error)) << error;
      EXPECT_EQ(dump(twice), dump(out));
    }
  }
}

// The C entry as the bridge sees it: whatever bytes arrive, the answer is a
// well-formed buffer, and bad input becomes a compile error at the call
// site rather than a crash in the compiler.
std::string call_entry(std::string_view input, bool null_data = false) {
  ZarnelBuffer answer =
      zarnel_derive(null_data ? nullptr : reinterpret_cast<const uint8_t*>(input.data()),
                    input.size(), ZARNEL_OPTION_PROVIDE | ZARNEL_OPTION_TEXT_RUNS);
  std::string bytes(reinterpret_cast<const char*>(answer.data), answer.len);
  zarnel_free(answer);
  TokenStream tokens;
  std::string error;
  EXPECT_TRUE(decode_answer(bytes, tokens, error)) << error;
  return to_text(tokens);
}

TEST(Entry, MalformedInputIsACompileErrorAtTheCallSite) {
  const std::pair<std::string, const char*> cases[] = {
      {"", "bad magic"},
      {b({0x0A}), "bad tag 10"},
      {b({0x02, 0x00, 0x02, 0xC0, 0x80}), "UTF-8"},
  };
  for (const auto& [input, reason] : cases) {
    SCOPED_TRACE(reason);
    std::string text = call_entry(input);
    EXPECT_NE(text.find("compile_error"), std::string::npos) << text;
    EXPECT_NE(text.find("zarnel: malformed derive input ("), std::string::npos) << text;
    EXPECT_NE(text.find(reason), std::string::npos) << text;
    EXPECT_NE(text.find("bug in the zarnel-derive bridge"), std::string::npos) << text;
  }
  EXPECT_NE(call_entry("garbage", /*null_data=*/true).find("bad magic"), std::string::npos);
}

// Deep nesting is the user's code, not a fault of the bridge, and the
// message says so, at the opening delimiter that goes one level too deep.
TEST(Entry, TooDeepInputIsTheUsersLimitAtItsDelimiter) {
  std::string text = call_entry(nested(kMaxDepth + 1));
  EXPECT_NE(text.find("more than 1000 levels deep"), std::string::npos) << text;
  EXPECT_EQ(text.find("bridge"), std::string::npos) << text;

  // Parentheses whose spans are whole 3i+1, open 3i+2, close 3i+3.
  TokenStream tree = of({TokenTree::ident("x", Span{1})});
  for (uint32_t i = kMaxDepth + 5; i-- > 0;) {
    tree = of({TokenTree::group(Delimiter::Parenthesis, std::move(tree), Span{3 * i + 1},
                                Span{3 * i + 2}, Span{3 * i + 3})});
  }
  std::string buffer;
  encode_input(tree, buffer);
  Opt<Span> too_deep;
  TokenStream out;
  std::string error;
  EXPECT_FALSE(decode_input(buffer, out, error, &too_deep));
  ASSERT_TRUE(too_deep);
  EXPECT_EQ(too_deep->id, 3 * kMaxDepth + 2);
  ZarnelBuffer answer = zarnel_derive(reinterpret_cast<const uint8_t*>(buffer.data()),
                                      buffer.size(), ZARNEL_OPTION_TEXT_RUNS);
  TokenStream tokens;
  ASSERT_TRUE(decode_answer(
      std::string_view(reinterpret_cast<const char*>(answer.data), answer.len), tokens, error))
      << error;
  zarnel_free(answer);
  ASSERT_FALSE(tokens.empty());
  // There, resolving at the call site, as every compile error does.
  for (const TokenTree& t : tokens) {
    EXPECT_EQ(t.span, Span{3 * kMaxDepth + 2}.resolved_at_call_site());
  }
  // A buffer that is wrong in another way names no place.
  too_deep = Span{7};
  EXPECT_FALSE(decode_input("Z1\x0A", out, error, &too_deep));
  EXPECT_FALSE(too_deep);
}

TEST(Entry, DerivesFromAWellFormedBuffer) {
  // `#[error("unit")] struct Unit;`
  TokenStream attr =
      of({TokenTree::ident("error", Span{3}),
          TokenTree::group(Delimiter::Parenthesis, of({TokenTree::literal("\"unit\"", Span{4})}),
                           Span{5}, Span{6}, Span{7})});
  TokenStream input = of({
      TokenTree::punct('#', Spacing::Alone, Span{1}),
      TokenTree::group(Delimiter::Bracket, attr, Span{2}, Span{8}, Span{9}),
      TokenTree::ident("struct", Span{10}),
      TokenTree::ident("Unit", Span{11}),
      TokenTree::punct(';', Spacing::Alone, Span{12}),
  });
  std::string buffer;
  encode_input(input, buffer);
  std::string text = call_entry(buffer);
  EXPECT_NE(text.find("Error for Unit"), std::string::npos) << text;
  EXPECT_NE(text.find("Display for Unit"), std::string::npos) << text;
  EXPECT_EQ(text.find("compile_error"), std::string::npos) << text;
}

// The options word says what the compiler offers: without the provide bit
// a backtrace field gets no `provide` method.
TEST(Entry, TheOptionBitsDecideProvideAndTheErrorPath) {
  // `#[error("x")] struct S { backtrace: Backtrace }`
  TokenStream attr =
      of({TokenTree::ident("error", Span{3}),
          TokenTree::group(Delimiter::Parenthesis, of({TokenTree::literal("\"x\"", Span{4})}),
                           Span{5}, Span{6}, Span{7})});
  TokenStream field =
      of({TokenTree::ident("backtrace", Span{13}), TokenTree::punct(':', Spacing::Alone, Span{14}),
          TokenTree::ident("Backtrace", Span{15})});
  TokenStream input = of({
      TokenTree::punct('#', Spacing::Alone, Span{1}),
      TokenTree::group(Delimiter::Bracket, attr, Span{2}, Span{8}, Span{9}),
      TokenTree::ident("struct", Span{10}),
      TokenTree::ident("S", Span{11}),
      TokenTree::group(Delimiter::Brace, field, Span{12}, Span{16}, Span{17}),
  });
  std::string buffer;
  encode_input(input, buffer);
  for (uint32_t options : {0u, ZARNEL_OPTION_PROVIDE, ZARNEL_OPTION_CORE_ERROR,
                           ZARNEL_OPTION_PROVIDE | ZARNEL_OPTION_CORE_ERROR}) {
    SCOPED_TRACE(options);
    ZarnelBuffer answer =
        zarnel_derive(reinterpret_cast<const uint8_t*>(buffer.data()), buffer.size(), options);
    std::string bytes(reinterpret_cast<const char*>(answer.data), answer.len);
    zarnel_free(answer);
    TokenStream tokens;
    std::string error;
    ASSERT_TRUE(decode_answer(bytes, tokens, error)) << error;
    const std::string text = to_text(tokens);
    const bool core = (options & ZARNEL_OPTION_CORE_ERROR) != 0;
    EXPECT_NE(text.find(core ? "impl :: core :: error :: Error for S"
                             : "impl :: zarnel :: __private :: Error for S"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find(":: Error for S"), text.rfind(":: Error for S")) << text;
    EXPECT_EQ(text.find("__private :: provide !") != std::string::npos,
              (options & ZARNEL_OPTION_PROVIDE) != 0)
        << text;
  }
}

TEST(Entry, FreeAcceptsAZeroedBuffer) { zarnel_free(ZarnelBuffer{}); }

}  // namespace
}  // namespace zarnel::wire
