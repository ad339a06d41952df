// The answer's writers: TokenBuffer's records against the wire encoder, and
// a template's bytes encoded in advance against the same template written
// token by token.
#include "core/token_buffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/quote.h"
#include "core/token.h"
#include "core/wire.h"

namespace zarnel {
namespace {

TokenStream of(std::vector<TokenTree> trees) {
  TokenStream s;
  for (auto& t : trees) s.push(std::move(t));
  return s;
}

TokenStream nested(int depth, Span span) {
  TokenStream s = of({TokenTree::ident("core", span)});
  for (int i = 0; i < depth; ++i) {
    s = of({TokenTree::group(static_cast<Delimiter>(i % 4), std::move(s), span),
            TokenTree::punct(';', Spacing::Alone, span)});
  }
  return s;
}

// TokenBuffer writes records through reserved room and walks groups with
// frames of its own; the wire encoder appends to a string. Both write the
// answer, so they must agree byte for byte.
TEST(TokenBuffer, WritesWhatTheWireEncoderWrites) {
  const Span wide{0xFFFFFFFFu};
  std::vector<TokenTree> many;
  for (int i = 0; i < 1000; ++i) many.push_back(TokenTree::ident("x", Span{128}));
  struct Case {
    const char* name;
    TokenStream tokens;
  };
  const Case cases[] = {
      {"idents",
       of({TokenTree::ident("a", Span{0}), TokenTree::ident("type", Span{127}, true),
           TokenTree::ident("größe", Span{128}), TokenTree::ident(std::string(200, 'n'), wide)})},
      {"puncts", of({TokenTree::punct(':', Spacing::Joint, Span{1}),
                     TokenTree::punct(':', Spacing::Alone, wide)})},
      {"literals",
       of({TokenTree::literal("0", Span{2}), TokenTree::literal("4294967295", Span{300}),
           TokenTree::literal("4294967296", Span{3}), TokenTree::literal("007", Span{3}),
           TokenTree::literal("1u8", Span{3}),
           TokenTree::literal("\"" + std::string(130, 's') + "\"", wide)})},
      {"groups", of({TokenTree::group(Delimiter::Parenthesis, {}, Span{4}),
                     TokenTree::group(Delimiter::None, nested(3, Span{5}), wide),
                     TokenTree::ident("after", Span{6})})},
      {"deeper than the inline frames", nested(40, Span{7})},
      {"past the first capacity", of(many)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TokenBuffer buffer;
    buffer.append(c.tokens);
    std::string expected;
    wire::encode_answer(c.tokens, expected);
    EXPECT_EQ("Z1" + std::string(buffer.bytes()), expected);

    TokenBuffer copy = buffer;
    EXPECT_EQ(copy.bytes(), buffer.bytes());
    TokenBuffer moved = std::move(copy);
    EXPECT_EQ(moved.bytes(), buffer.bytes());
    copy = moved;
    copy.append(copy);  // may grow while reading its own bytes
    EXPECT_EQ(copy.bytes(), std::string(buffer.bytes()) + std::string(buffer.bytes()));
  }
}

// Tokens with their spans and spacing, and group structure.
void dump(const TokenStream& s, std::string& out) {
  for (const TokenTree& t : s) {
    switch (t.kind) {
      case TokenKind::Group:
        out += "(" + std::to_string(static_cast<int>(t.delimiter));
        dump(t.stream, out);
        out += ")";
        break;
      case TokenKind::Ident: out += t.ident_text(); break;
      case TokenKind::Literal: out += t.text; break;
      case TokenKind::Punct:
        out += t.ch;
        if (t.spacing == Spacing::Joint) out += '~';
        break;
    }
    out += "@" + std::to_string(t.span.id) + " ";
  }
}
std::string dump(const TokenStream& s) {
  std::string out;
  dump(s, out);
  return out;
}

// A template's own tokens are encoded once for the call site and copied as
// bytes; under another span they are written one by one, and repetitions
// always take that way. Either way it is the same tokens, only the
// template's own spans differ.
// A limited buffer never grows past its limit: the write that would take
// it there throws Full and leaves the bytes as they were, whichever way it
// writes (a record, appended bytes, a reserve); truncate drops what a failed
// attempt wrote before.
TEST(TokenBuffer, StopsAtItsLimit) {
  const std::string chunk(100, 'x');
  TokenBuffer out;
  out.ident("before", Span{1});
  const std::string before(out.bytes());
  out.set_limit(1000);
  const size_t start = out.bytes().size();
  size_t written = 0;
  try {
    for (;;) {
      out.ident(chunk, Span{2});
      written = out.bytes().size();
    }
  } catch (const TokenBuffer::Full&) {
  }
  EXPECT_LE(written, 1000u);
  EXPECT_EQ(out.bytes().size(), written);
  EXPECT_THROW(out.append_bytes(std::string(1000, 'y')), TokenBuffer::Full);
  EXPECT_THROW(out.reserve(1001), TokenBuffer::Full);
  EXPECT_EQ(out.bytes().size(), written);
  out.truncate(start);
  EXPECT_EQ(out.bytes(), before);
  out.set_limit(SIZE_MAX);
  out.append_bytes(std::string(5000, 'y'));
  EXPECT_EQ(out.bytes().size(), start + 5000);
}

TEST(Template, EncodedRunsAgreeWithTokenByToken) {
  const TokenTree name = TokenTree::ident("value", Span{5});
  const Vec<TokenTree> items = {TokenTree::ident("a", Span{6}), TokenTree::literal("7", Span{6})};
  struct Case {
    const char* source;
    std::initializer_list<Interp> args;
    const char* tokens;  // at the call site
  };
  const Case cases[] = {
      {"a::b<'x>(c, #v) { #w }",
       {{"v", name}, {"w", name}},
       "a@0 :~@0 :@0 b@0 <@0 '~@0 x@0 >@0 (0c@0 ,@0 value@5 )@0 "
       "(1value@5 )@0 "},
      {"#x += 1; #x", {{"x", name}}, "value@5 +~@0 =@0 1@0 ;@0 value@5 "},
      {"f(#(#items),*) #[inline]", {{"items", items}}, "f@0 (0a@6 ,@0 7@6 )@0 #@0 (2inline@0 )@0 "},
      {"[#(#xs = #ys;)*]",
       {{"xs", items}, {"ys", items}},
       "(2a@6 =@0 a@6 ;@0 7@6 =@0 7@6 ;@0 )@0 "},
      {"#all", {{"all", items}}, "a@6 7@6 "},
      {"r#type \"s\" 4294967296 0 {[]}", {}, "r#type@0 \"s\"@0 4294967296@0 0@0 (1(2)@0 )@0 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Template t(c.source);
    TokenBuffer call_site;
    t.expand(call_site, c.args);
    EXPECT_EQ(dump(call_site.to_stream().value()), c.tokens);
    // Span ids of one, two and five varint bytes: a spanned copy of the
    // encoded run grows where the call site's single byte was.
    for (const Span own : {Span{9}, Span{300}, Span{0xFFFFFFFFu}}) {
      TokenBuffer spanned;
      t.expand_spanned(spanned, own, c.args);
      std::string expected = c.tokens;
      const std::string tag = "@" + std::to_string(own.id) + " ";
      for (size_t at = 0; (at = expected.find("@0 ", at)) != std::string::npos; at += tag.size()) {
        expected.replace(at, 3, tag);
      }
      EXPECT_EQ(dump(spanned.to_stream().value()), expected) << "span " << own.id;
    }
  }
}

// Values go to holes by their names: one named for another hole, a value
// without a name, or one too many stops a build with assertions at once,
// naming both lists.
TEST(Template, ValuesForOtherHolesStopTheExpansion) {
#ifdef NDEBUG
  GTEST_SKIP() << "the names are checked in builds with assertions";
#else
  const TokenTree ty = TokenTree::ident("T", Span{1});
  const Template from("From<#from_type> for #ty");
  TokenBuffer out;
  from.expand(out, {{"from_type", ty}, {"ty", ty}});
  EXPECT_EQ(dump(out.to_stream().value()), "From@0 <@0 T@1 >@0 for@0 T@1 ");
  EXPECT_DEATH(from.expand(out, {{"ty", ty}, {"from_type", ty}}),
               "template values named #ty #from_type for the holes #from_type #ty");
  EXPECT_DEATH(from.expand(out, {ty, ty}), "named # # for the holes");
  EXPECT_DEATH(from.expand(out, {{"from_type", ty}}), "named #from_type for the holes");
#endif
}

}  // namespace
}  // namespace zarnel
