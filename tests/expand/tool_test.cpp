// The expander's own parts: cutting source into pieces that lex alike, and
// finding the items that derive Error.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "host/lexer.h"
#include "host/printer.h"
#include "host/source_map.h"
#include "tools/diagnostic.h"
#include "tools/items.h"
#include "tools/split.h"

namespace zarnel::tool {
namespace {

TokenStream lex(std::string_view text) {
  SourceMap map;
  uint32_t file = map.add_file("t.rs", std::string(text));
  LexResult r = lex_file(map, file);
  EXPECT_TRUE(r.ok()) << (r.error ? r.error->message : "") << " in:\n" << text;
  return r.tokens;
}

std::vector<std::string_view> pieces(std::string_view text, size_t target) {
  std::vector<std::string_view> out;
  size_t from = 0;
  do {
    size_t cut = next_cut(text, from, target);
    EXPECT_GT(cut, from);
    out.push_back(text.substr(from, cut - from));
    from = cut;
  } while (from < text.size());
  return out;
}

// Text whose lexical traps (literals and comments holding `;`, `}`, quotes
// and newlines) would make a naive cut land inside a token.
constexpr std::string_view kTricky = R"src(#![allow(dead_code)]
struct A;
const S: &str = "a;
}
b";
const R: &str = r#"x"; }
"#;
const B: &[u8] = br##"}"#;
"##;
const C: char = '}';
const Q: char = '"';
const E: char = '\'';
const U: char = '\u{7D}';
fn f<'a>(x: &'a str) -> &'a str { x }
/* a block; comment }
   /* nested; */ still comment;
*/
struct D; // trailing; comment
/// doc for G, which must stay with it
struct G;
/** block doc */
struct H;
mod m {
    struct I;

    struct J;
}
enum K { L = { 1 } }
)src";

TEST(SplitTest, PiecesLexToTheSameTokensAsTheWhole) {
  std::string text;
  for (int i = 0; i < 20; ++i) text += kTricky;
  const std::string whole = to_text(lex(text));
  for (size_t target : {size_t{1}, size_t{40}, size_t{500}}) {
    std::string joined;
    size_t count = 0;
    for (std::string_view piece : pieces(text, target)) {
      if (!joined.empty() && !piece.empty()) joined += ' ';
      joined += to_text(lex(piece));
      ++count;
    }
    EXPECT_EQ(joined, whole) << "target " << target;
    EXPECT_GT(count, 10u) << "target " << target;
  }
}

TEST(SplitTest, CutsOnlyAfterAnItemEnd) {
  // Each cut follows a line that ends an item: never between a doc comment
  // or an attribute and its item.
  std::string text;
  for (int i = 0; i < 50; ++i) {
    text += "/// doc\n#[derive(Error)]\n#[error(\"x\")]\nstruct S;\n";
  }
  for (std::string_view piece : pieces(text, 1)) {
    EXPECT_EQ(piece, "/// doc\n#[derive(Error)]\n#[error(\"x\")]\nstruct S;\n");
  }
}

TEST(SplitTest, UnbalancedTextIsLeftWhole) {
  // After a stray closing delimiter nothing more is cut, so the lexer
  // reports the fault with the text around it.
  const std::string text = "struct A;\n)\nstruct B;\nstruct C;\n";
  std::vector<std::string_view> got = pieces(text, 1);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], "struct A;\n");
  EXPECT_EQ(got[1], ")\nstruct B;\nstruct C;\n");
}

TEST(SplitTest, SmallTextIsOnePiece) {
  EXPECT_EQ(next_cut("struct A;\nstruct B;\n", 0, 1000), 20u);
}

struct Found {
  std::string path;
  std::string tokens;
};

std::vector<Found> find(std::string_view text) {
  std::vector<Found> out;
  for (const DerivingItem& item : find_deriving_items(lex(text))) {
    out.push_back(Found{item.path, to_text(item.tokens)});
  }
  return out;
}

TEST(ItemsTest, FindsDerivingItemsAndCutsOutTheirTokens) {
  struct Case {
    const char* source;
    std::vector<std::pair<std::string, std::string>> expected;
  };
  const std::vector<Case> cases = {
      // The derive attribute is dropped, whatever else it lists; other
      // attributes and doc comments stay, in order.
      {"/// Doc.\n#[derive(Debug, zarnel::Error)]\n#[error(\"x\")]\npub struct A;",
       {{"A", "# [doc = r\" Doc.\"] # [error (\"x\")] pub struct A ;"}}},
      {"#[error(\"x\")] #[derive(Error)] enum E { V }",
       {{"E", "# [error (\"x\")] enum E {V}"}}},
      {"#[derive(Error)] pub(crate) union U<T> where T: Copy { a: T }",
       {{"U", "pub (crate) union U < T > where T : Copy {a : T}"}}},
      {"#[derive(Error)] struct T<F: Fn() -> u8>(F) where F: Send;",
       {{"T", "struct T < F : Fn () -> u8 > (F) where F : Send ;"}}},
      // A braced const argument in generics is not the body.
      {"#[derive(Error)] struct N<const X: usize = { 3 }> { a: u8 }",
       {{"N", "struct N < const X : usize = {3} > {a : u8}"}}},
      // Inline modules are searched; function bodies, impls, macros,
      // `use` lists and braced constants are stepped over.
      {"mod a { #![allow(x)] pub mod b { #[derive(Error)] struct In; } }\n"
       "fn f() { #[derive(Error)] struct Hidden; }\n"
       "impl X { }\nmacro_rules! m { () => {} }\nm! { struct Z; }\n"
       "use a::{b, c};\nconst K: S = S { a: 1 };\nstatic L: S = S {};\n"
       "const fn g() {}\n#[derive(Error)] struct Last;",
       {{"a::b::In", "struct In ;"}, {"Last", "struct Last ;"}}},
      // Not deriving Error: other derives, a path ending elsewhere, a
      // derive on something that is not a struct, enum or union.
      {"#[derive(Debug)] struct A;\n#[derive(Error::Other)] struct B;\n"
       "#[derive(Error)] fn c() {}\n#[derive(Error)] type D = u8;",
       {}},
  };
  for (const Case& c : cases) {
    std::vector<Found> got = find(c.source);
    ASSERT_EQ(got.size(), c.expected.size()) << c.source;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].path, c.expected[i].first) << c.source;
      EXPECT_EQ(got[i].tokens, c.expected[i].second) << c.source;
    }
  }
}

TEST(DiagnosticTest, StringLiteralValues) {
  EXPECT_EQ(string_literal_value(R"("missing #[error(\"...\")] display attribute")"),
            R"(missing #[error("...")] display attribute)");
  EXPECT_EQ(string_literal_value(R"(r#"a "b" \n"#)"), R"(a "b" \n)");
  EXPECT_EQ(string_literal_value(R"("tab\there\\ \u{e9}\x41")"), "tab\there\\ \xC3\xA9" "A");
}

TEST(DiagnosticTest, HumanLayoutUnderlinesTheRange) {
  std::string out;
  Location at;
  at.file = "src/x.rs";
  at.line = 12;
  at.col = 6;
  at.source_line = "\t  é #[source]";
  at.width = 9;
  render_error(out, "duplicate #[source] attribute", at, MessageFormat::Human, false);
  EXPECT_EQ(out,
            "error: duplicate #[source] attribute\n"
            "  --> src/x.rs:12:6\n"
            "   |\n"
            "12 | \t  é #[source]\n"
            "   | \t    ^^^^^^^^^\n"
            "\n");
  out.clear();
  render_error(out, "m", at, MessageFormat::Short, false);
  EXPECT_EQ(out, "src/x.rs:12:6: error: m\n");
}

}  // namespace
}  // namespace zarnel::tool
