/*
 * Checks the text produced from token streams: to_text puts everything on one line, while
 * to_source lays it out as indented Rust. Streams come either from lex, which runs source text
 * through lex_text, or from id, punct, group and stream where a test needs a particular spacing or
 * an invisible group. The earlier tests compare exact strings or lengths. The last one lexes the
 * printed text again and compares both streams through shape, so there the printer and the lexer
 * have to agree.
 */
#include "text/printer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/lexer.h"

namespace zarnel {
namespace {

// The expectation is not fatal: on a lexing error the test is marked failed but still goes on with
// whatever tokens were returned. The error is dereferenced only on failure, since gtest evaluates
// the streamed message only then.
TokenStream lex(std::string_view src) {
  LexResult r = lex_text(src);
  EXPECT_TRUE(r.ok()) << r.error->message << "\nsource: " << src;
  return r.tokens;
}

TokenTree id(std::string_view s) { return TokenTree::ident(s, Span::call_site()); }
// Spacing defaults to Alone, so a test has to pass Joint explicitly for an operator of several
// characters such as `::`.
TokenTree punct(char c, Spacing sp = Spacing::Alone) {
  return TokenTree::punct(c, sp, Span::call_site());
}
// Takes the vector by value so that callers can nest braced lists; the trees are then moved out of
// that private copy.
TokenTree group(Delimiter d, std::vector<TokenTree> trees) {
  TokenStream s;
  for (TokenTree& t : trees) s.push(std::move(t));
  return TokenTree::group(d, std::move(s), Span::call_site());
}
TokenStream stream(std::vector<TokenTree> trees) {
  TokenStream s;
  for (TokenTree& t : trees) s.push(std::move(t));
  return s;
}

TEST(ToText, LexedSource) {
  struct Case {
    const char* src;
    const char* want;
  };
  // Only neighbours that form one operator stay together: `>>` closes both generics in `Vec < Vec
  // < T >>`, but the single `<` stands apart. A group has no space inside its delimiters, yet gets
  // one before it, as in `f (a , b)`. A doc comment arrives as a `doc` attribute whose raw string
  // keeps the leading space.
  const Case cases[] = {
      {"Vec<Vec<T>>", "Vec < Vec < T >>"},
      {"std::io::Error", "std :: io :: Error"},
      {"f(a, b)", "f (a , b)"},
      {"'a", "'a"},
      {"&'a T", "& 'a T"},
      {"r#type", "r#type"},
      {"x->y", "x -> y"},
      {"a += 1", "a += 1"},
      {"() [] {}", "() [] {}"},
      {"{ ( a ) }", "{(a)}"},
      {"\"s\"suf 1.5f32 b'x' r#\"q\"#", "\"s\"suf 1.5f32 b'x' r#\"q\"#"},
      {"/// d", "# [doc = r\" d\"]"},
      {"#![a]", "#! [a]"},
      {"x?;", "x ?;"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(to_text(lex(c.src)), c.want) << "source: " << c.src;
  }
}

TEST(ToText, HandBuiltStreams) {
  // An invisible group prints its contents and spaces like any other tree.
  EXPECT_EQ(
      to_text(stream({id("a"), group(Delimiter::None, {id("b"), punct('+'), id("c")}), id("d")})),
      "a b + c d");
  // Joint spacing glues only to a following punct (or a lifetime's name).
  EXPECT_EQ(to_text(stream({punct('-', Spacing::Joint), group(Delimiter::None, {id("b")})})),
            "- b");
  EXPECT_EQ(to_text(stream({punct('&', Spacing::Joint), id("a")})), "& a");
  // The same Joint spacing that leaves `& a` apart must glue here, because a lifetime is a quote
  // punct followed by an ident.
  EXPECT_EQ(to_text(stream({punct('\'', Spacing::Joint), id("a")})), "'a");
  EXPECT_EQ(to_text(stream(
                {group(Delimiter::Parenthesis, {group(Delimiter::None, {id("x"), punct(',')})})})),
            "(x ,)");
  // A joint punct closing a group does not glue to what follows the group.
  EXPECT_EQ(to_text(stream({group(Delimiter::Bracket, {punct('+', Spacing::Joint)}), id("x")})),
            "[+] x");
  // The third argument marks the ident as raw, which makes the printer add `r#` to the bare name
  // `fn`.
  EXPECT_EQ(to_text(stream({TokenTree::ident("fn", Span::call_site(), true),
                            TokenTree::literal("1u8", Span::call_site())})),
            "r#fn 1u8");

  std::string out = "prefix:";
  // Appending keeps what the string already holds and adds no space at the seam. Inside the
  // stream, the Joint colon glues to the next one, giving `::`.
  append_text(out, stream({id("a"), punct(':', Spacing::Joint), punct(':'), id("b")}));
  EXPECT_EQ(out, "prefix:a :: b");
  EXPECT_EQ(to_text(TokenStream()), "");
}

TEST(ToText, VeryDeepStreamPrintsWithoutRecursion) {
  const size_t depth = 200000;
  TokenStream deep = stream({id("x")});
  for (size_t i = 0; i < depth; ++i) {
    TokenStream outer;
    outer.push(TokenTree::group(Delimiter::Parenthesis, deep, Span::call_site()));
    deep = outer;
  }
  std::string text = to_text(deep);
  // Each level adds two parentheses and no spaces, and `x` adds one character.
  EXPECT_EQ(text.size(), 2 * depth + 1);
  // The opening parentheses fill indexes 0 to depth - 1 and `x` sits at depth, so five characters
  // from depth - 2 are centred on it.
  EXPECT_EQ(text.substr(depth - 2, 5), "((x))");
  std::string src = to_source(deep);
  // One more than to_text, for the newline that ends the output.
  EXPECT_EQ(src.size(), 2 * depth + 2);

  // Take the chain apart one level at a time: destroying it whole would
  // recurse once per level.
  while (!deep.empty()) {
    // The nested stream needs its own variable, because assigning to deep drops the tree that
    // contains it. The last pass reads the stream of the ident `x`, which has to be empty for the
    // loop to end.
    TokenStream inner = deep[0].stream;
    deep = inner;
  }
}

TEST(ToSource, GeneratedImpl) {
  // The input carries no indentation, so the expected layout has to come from the tokens alone.
  const char* src = R"(
#[automatically_derived]
impl<T: core::fmt::Debug> core::fmt::Display for MyError<T> where T: Clone {
fn fmt(&self, __formatter: &mut core::fmt::Formatter<'_>) -> core::fmt::Result {
#[allow(unused_variables)]
match self {
MyError::Io { source, .. } => write!(__formatter, "io error: {}", source),
MyError::Code(_0) if *_0 >= 10 => __formatter.write_fmt(format_args!("code {}", _0.0)),
MyError::Unit => { let x = &mut *__formatter; x.write_str("unit") }
}
}
}
impl<T> std::error::Error for MyError<T> { fn source(&self) -> Option<&(dyn std::error::Error + 'static)> { None } }
const _: () = { use std::fmt::{Display, Write}; };
)";
  // Braces are not all treated alike: the match and the blocks containing `;` are broken over
  // lines, while `{ None }`, the `{ source, .. }` pattern and the `use` list stay inline. The text
  // starts right after the opening parenthesis because the output has no leading newline.
  const char* want = R"(#[automatically_derived]
impl<T: core::fmt::Debug> core::fmt::Display for MyError<T> where T: Clone {
    fn fmt(&self, __formatter: &mut core::fmt::Formatter<'_>) -> core::fmt::Result {
        #[allow(unused_variables)]
        match self {
            MyError::Io { source, .. } => write!(__formatter, "io error: {}", source),
            MyError::Code(_0) if *_0 >= 10 => __formatter.write_fmt(format_args!("code {}", _0.0)),
            MyError::Unit => {
                let x = &mut *__formatter;
                x.write_str("unit")
            }
        }
    }
}

impl<T> std::error::Error for MyError<T> {
    fn source(&self) -> Option<&(dyn std::error::Error + 'static)> { None }
}

const _: () = {
    use std::fmt::{Display, Write};
};
)";
  EXPECT_EQ(to_source(lex(src)), want);
}

TEST(ToSource, SmallCases) {
  struct Case {
    const char* src;
    const char* want;
  };
  // Several cases turn on one character with two roles: `-` is tight in `-1` but spaced in `- y`,
  // `*` likewise in `y * *z`, and `<` is spaced as a comparison but tight in `Vec::<u8>`. Items
  // are separated by a blank line, whereas `else` stays on the line of the closing brace.
  const Case cases[] = {
      {"struct A;", "struct A;\n"},
      {"struct A {}", "struct A {}\n"},
      {"fn f() {} fn g() {}", "fn f() {}\n\nfn g() {}\n"},
      {"mod m { fn f() { a; } } mod n { }",
       "mod m {\n    fn f() {\n        a;\n    }\n}\n\nmod n {}\n"},
      {"if a { b; } else { c; }", "if a {\n    b;\n} else {\n    c;\n}\n"},
      {"x = -1 - y * *z & !w", "x = -1 - y * *z & !w\n"},
      {"a < b && c > d", "a < b && c > d\n"},
      {"Vec::<u8>::new() as Box<dyn Fn(&'a T) -> U + Send>",
       "Vec::<u8>::new() as Box<dyn Fn(&'a T) -> U + Send>\n"},
      {"for i in 0..n { v[i] = 1.5; }", "for i in 0..n {\n    v[i] = 1.5;\n}\n"},
      {"$x:ident => $($y),*", "$x:ident => $($y),*\n"},
      {"f(|x| x + 1, move || 2)", "f(|x| x + 1, move || 2)\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(to_source(lex(c.src)), c.want) << "source: " << c.src;
  }
}

// Kinds and texts of a stream, ignoring spacing and spans.
void shape(std::string& out, const TokenStream& s) {
  for (const TokenTree& t : s) {
    switch (t.kind) {
      case TokenKind::Group:
        // The delimiter's number is included so that `(a)` and `[a]` give different shapes.
        out += "G" + std::to_string(static_cast<int>(t.delimiter)) + "(";
        shape(out, t.stream);
        out += ")";
        break;
      // The trailing space marks where a token ends: `ab` gives "Iab " while `a b` gives "Ia Ib ".
      case TokenKind::Ident: out += "I" + t.ident_text() + " "; break;
      case TokenKind::Punct: out += std::string("P") + t.ch + " "; break;
      case TokenKind::Literal: out += "L" + std::string(t.text) + " "; break;
    }
  }
}

TEST(ToSource, ReadsBackAsTheSameTokens) {
  // The doc text contains a quote followed by `#`, which would end a raw string delimited by a
  // single `#` too early.
  std::vector<TokenStream> inputs = {
      lex(R"(
/// Docs with "quotes"#.
#[derive(Debug)]
pub enum E<'a, T: ?Sized + 'a> { A { x: &'a T }, B(u8, [u8; 4]), C = 1 << 3 }
impl<'a> E<'a, str> {
    pub fn f(&self) -> Result<(), Box<dyn std::error::Error>> {
        let v: Vec<Vec<u8>> = vec![vec![1u8, 2], vec![]];
        let t = (1, (2, 3)).1.0;
        let r = 1..=2; let s = ..; let w = x.0.1;
        if v.len() >= 2 && !v.is_empty() || *self as *const _ == std::ptr::null() { return Ok(()); }
        match self { E::A { x } if x.len() > 0 => {}, _ => (), }
        'outer: loop { break 'outer; }
        Ok(())
    }
}
macro_rules! m { ($($t:tt)*) => { $($t)* }; }
)"),
      // A repetition's `/` separator before its `*`, or before `/`, must not
      // open a comment.
      lex("{ ${}/ * $(a)/ / }"),
      // Integer literals followed by a dot, built by hand: `1 . 0` must not
      // read back as the float `1.0`.
      stream({TokenTree::literal("1", Span::call_site()), punct('.'),
              TokenTree::literal("0", Span::call_site()), punct('.'), id("x"),
              TokenTree::literal("2.", Span::call_site()), punct('.', Spacing::Joint), punct('.'),
              id("y")}),
  };
  for (const TokenStream& in : inputs) {
    std::string printed = to_source(in);
    LexResult back = lex_text(printed);
    // Fatal, unlike the check in lex: text that cannot be lexed ends the test, and the remaining
    // inputs are not tried.
    ASSERT_TRUE(back.ok()) << back.error->message << "\n" << printed;
    std::string want, got;
    shape(want, in);
    shape(got, back.tokens);
    EXPECT_EQ(got, want) << printed;
    // Printing again must change nothing. This also covers what shape ignores, since `..` and `.
    // .` have the same shape but differ as text.
    EXPECT_EQ(to_source(back.tokens), printed);
  }
}

}  // namespace
}  // namespace zarnel
