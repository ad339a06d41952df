// The expander's own parts: cutting source into pieces that lex alike,
// finding the items that derive Error and the modules in other files, and
// where those files are.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "text/lexer.h"
#include "text/printer.h"
#include "text/source_map.h"
#include "tools/diagnostic.h"
#include "tools/files.h"
#include "tools/items.h"
#include "tools/manifest.h"
#include "tools/rustc.h"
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
      {"#[error(\"x\")] #[derive(Error)] enum E { V }", {{"E", "# [error (\"x\")] enum E {V}"}}},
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
      // Under cfg_attr the derive goes and the entries beside it become
      // attributes in its place; cfg_attrs of the same predicate are applied,
      // others kept; a plain derive keeps them all.
      {"#[doc = \"d\"] #[cfg_attr(feature = \"x\", derive(Debug, Error), error(\"a\"), doc = "
       "\"e\")]\n"
       "#[cfg_attr(feature = \"x\", error(\"b\"))] #[cfg_attr(test, error(\"c\"))] struct S;",
       {{"S",
         "# [doc = \"d\"] # [error (\"a\")] # [doc = \"e\"] # [error (\"b\")] "
         "# [cfg_attr (test , error (\"c\"))] struct S ;"}}},
      {"#[cfg_attr(a, cfg_attr(b, derive(Error)), error(\"x\"))] #[cfg_attr(b, error(\"y\"),)] "
       "enum E {}",
       {{"E", "# [error (\"x\")] # [error (\"y\")] enum E {}"}}},
      {"#[cfg_attr(a, error(\"x\"))] #[derive(Error)] struct P;",
       {{"P", "# [cfg_attr (a , error (\"x\"))] struct P ;"}}},
      // A cfg_attr without attributes, or deriving something else, is no derive.
      {"#[cfg_attr(a)] struct A;\n#[cfg_attr(a, derive(Debug))] struct "
       "B;\n#[cfg_attr(derive(Error))] struct C;",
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

// A derive named through a `use ... as` of the file is found wherever the
// `use` is; one inside a body the walk steps over is listed as skipped,
// with what holds it.
TEST(ItemsTest, RenamedDerivesAndItemsInBodies) {
  const char* source =
      "use zarnel::Error as ThisErr;\nuse z::{Error as G, x};\n"
      "#[derive(ThisErr)] struct A;\n#[derive(x::G)] struct B;\n"
      "#[derive(Debug, H)] struct C;\nuse y::Error as H;\n"
      "const N: u8 = Kind::Error as u8;\n#[derive(u8)] struct NotOne;\n"
      "fn f() { #[derive(Error)] struct InFn; }\n"
      "impl X { fn g() { { #[derive(ThisErr)] enum Deep {} } } }\n"
      "m! { #[derive(Error)] struct InMacro; }\n"
      "const _: () = { #[derive(Error)] struct InConst; };\n"
      "mod k { pub fn h() { #[derive(Debug)] struct NotDeriving; #[derive(Error)] pub struct "
      "InMod; } }\n";
  FileItems found = find_items(lex(source));
  std::vector<std::string> deriving;
  for (const DerivingItem& item : found.deriving) deriving.push_back(item.path);
  EXPECT_EQ(deriving, (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(found.aliases, (std::vector<std::string>{"ThisErr", "G", "H"}));
  EXPECT_EQ(found.deriving[0].tokens.size(), 3u);  // the renamed derive is dropped too
  std::vector<std::string> skipped;
  for (const SkippedItem& item : found.skipped) {
    skipped.push_back(item.path + " in " + std::string(item.inside));
  }
  EXPECT_EQ(skipped, (std::vector<std::string>{"InFn in a function body", "Deep in a function body",
                                               "InMacro in a macro call", "InConst in a block",
                                               "k::InMod in a function body"}));

  // Names known from elsewhere (an earlier piece of the file) count too,
  // and are not reported again.
  FileItems given = find_items(lex("#[derive(E2)] struct P;"), {"E2"});
  ASSERT_EQ(given.deriving.size(), 1u);
  EXPECT_TRUE(given.aliases.empty());
}

TEST(ItemsTest, ConditionsOfDerivesInsideCfgAttr) {
  struct Case {
    const char* source;
    const char* condition;
  };
  const Case cases[] = {
      {"#[derive(Error)] struct A;", ""},
      {"#[cfg_attr(feature = \"std\", derive(Error))] struct A;", "feature = \"std\""},
      {"#[cfg_attr(unix, cfg_attr(not(test), derive(Error)))] struct A;", "all(unix, not (test))"},
  };
  for (const Case& c : cases) {
    std::vector<DerivingItem> items = find_deriving_items(lex(c.source));
    ASSERT_EQ(items.size(), 1u) << c.source;
    EXPECT_EQ(items[0].condition, c.condition) << c.source;
  }
}

TEST(ItemsTest, FindsOutlineModulesWithTheirPlace) {
  struct Case {
    const char* source;
    // path, file name, enclosing inline modules ("name" or "name=path"),
    // #[path] value ("" for none), conditional
    std::vector<std::tuple<std::string, std::string, std::string, std::string, bool>> expected;
  };
  const std::vector<Case> cases = {
      {"mod a; pub(crate) mod b; mod c {} mod r#type;",
       {{"a", "a", "", "", false}, {"b", "b", "", "", false}, {"r#type", "type", "", "", false}}},
      {"#[path = \"x/y.rs\"] mod a;\n#[cfg(test)] mod t;\n#[cfg_attr(unix, path = \"u.rs\")] mod "
       "u;",
       {{"a", "a", "", "x/y.rs", false}, {"t", "t", "", "", true}, {"u", "u", "", "", true}}},
      {"mod outer { #[path = \"d\"] mod mid { mod leaf; } mod side; }",
       {{"outer::mid::leaf", "leaf", "outer mid=d", "", false},
        {"outer::side", "side", "outer", "", false}}},
      // Not declarations of a module file: inside functions and macros.
      {"fn f() { mod hidden; } m! { mod nor_here; }", {}},
  };
  for (const Case& c : cases) {
    FileItems found = find_items(lex(c.source));
    ASSERT_EQ(found.modules.size(), c.expected.size()) << c.source;
    for (size_t i = 0; i < c.expected.size(); ++i) {
      const ModuleDecl& m = found.modules[i];
      std::string inline_modules;
      for (const InlineModule& im : m.inline_modules) {
        if (!inline_modules.empty()) inline_modules += ' ';
        inline_modules += im.name;
        if (im.path) inline_modules += "=" + *im.path;
      }
      const auto& [path, name, inlines, path_attr, conditional] = c.expected[i];
      EXPECT_EQ(m.path, path) << c.source;
      EXPECT_EQ(m.name, name) << c.source;
      EXPECT_EQ(inline_modules, inlines) << c.source;
      EXPECT_EQ(m.path_attr.value_or(""), path_attr) << c.source;
      EXPECT_EQ(m.conditional, conditional) << c.source;
    }
  }
}

// Where the compiler looks for a module's file, from a crate root, from a
// `mod.rs`-like file and from a `NAME.rs` file, through inline modules with
// and without `#[path]`.
TEST(FilesTest, ModuleCandidatesFollowTheCompilersRules) {
  struct Case {
    ModuleDir parent;
    const char* source;  // one module declaration
    std::vector<std::pair<std::string, ModuleDir>> expected;
  };
  const ModuleDir root{"src", std::nullopt};
  const ModuleDir named{"src", std::string("net")};  // read from src/net.rs
  const std::vector<Case> cases = {
      {root,
       "mod a;",
       {{"src/a.rs", {"src", std::string("a")}}, {"src/a/mod.rs", {"src/a", std::nullopt}}}},
      {named,
       "mod a;",
       {{"src/net/a.rs", {"src/net", std::string("a")}},
        {"src/net/a/mod.rs", {"src/net/a", std::nullopt}}}},
      // A #[path] is relative to the file's directory, and its file is
      // read like a mod.rs.
      {named, "#[path = \"x/b.rs\"] mod a;", {{"src/x/b.rs", {"src/x", std::nullopt}}}},
      {root, "#[path = \"/abs/b.rs\"] mod a;", {{"/abs/b.rs", {"/abs", std::nullopt}}}},
      // Inline modules are directories, below a NAME.rs file's own one.
      {named,
       "mod i { mod a; }",
       {{"src/net/i/a.rs", {"src/net/i", std::string("a")}},
        {"src/net/i/a/mod.rs", {"src/net/i/a", std::nullopt}}}},
      {named,
       "mod i { #[path = \"p.rs\"] mod a; }",
       {{"src/net/i/p.rs", {"src/net/i", std::nullopt}}}},
      // An inline module's own #[path] names its directory.
      {named,
       "#[path = \"d\"] mod i { mod a; }",
       {{"src/d/a.rs", {"src/d", std::string("a")}},
        {"src/d/a/mod.rs", {"src/d/a", std::nullopt}}}},
      {root,
       "mod r#type;",
       {{"src/type.rs", {"src", std::string("type")}},
        {"src/type/mod.rs", {"src/type", std::nullopt}}}},
  };
  for (const Case& c : cases) {
    FileItems found = find_items(lex(c.source));
    ASSERT_EQ(found.modules.size(), 1u) << c.source;
    std::vector<ModuleCandidate> got = module_candidates(c.parent, found.modules[0]);
    ASSERT_EQ(got.size(), c.expected.size()) << c.source;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].file.string(), c.expected[i].first) << c.source;
      EXPECT_EQ(got[i].inner.dir.string(), c.expected[i].second.dir.string()) << c.source;
      EXPECT_EQ(got[i].inner.relative, c.expected[i].second.relative) << c.source;
    }
  }
}

TEST(FilesTest, InvalidUtf8IsFoundWithItsPosition) {
  struct Case {
    std::string_view text;
    std::optional<size_t> offset;
    uint32_t line;
    uint32_t col;
  };
  const Case cases[] = {
      {"fn main() {}\n", std::nullopt, 0, 0},
      {"ok \xC3\xA9\xF0\x9F\xA6\x80", std::nullopt, 0, 0},
      {"a\nb\xE9", 3, 2, 2},               // a Latin-1 byte
      {"\xC3\xA9\xC3\xA9 \xFF", 5, 1, 4},  // columns count characters
      {"x\xC0\xAF", 1, 1, 2},              // overlong encoding
      {"\n\n\xED\xA0\x80", 2, 3, 1},       // a surrogate
      {"ab\xE2\x82", 2, 1, 3},             // cut short at the end
      {"\xF4\x90\x80\x80", 0, 1, 1},       // beyond U+10FFFF
  };
  for (const Case& c : cases) {
    const std::optional<size_t> at = invalid_utf8_at(c.text);
    EXPECT_EQ(at, c.offset) << c.text;
    if (!at || !c.offset) continue;
    const TextPosition pos = position_of(c.text, *at);
    EXPECT_EQ(pos.line, c.line) << c.text;
    EXPECT_EQ(pos.col, c.col) << c.text;
  }
}

TEST(DiagnosticTest, StringLiteralValues) {
  EXPECT_EQ(string_literal_value(R"("missing #[error(\"...\")] display attribute")"),
            R"(missing #[error("...")] display attribute)");
  EXPECT_EQ(string_literal_value(R"(r#"a "b" \n"#)"), R"(a "b" \n)");
  EXPECT_EQ(string_literal_value(R"("tab\there\\ \u{e9}\x41")"),
            "tab\there\\ \xC3\xA9"
            "A");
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

// A line too long for 140 columns shows the part around the span, cut as
// rustc cuts it for a span without a label (these are rustc 1.95's layouts
// of the same lines), with `...` over each cut end; so does deep
// indentation.
TEST(DiagnosticTest, LongLinesShowThePartAroundTheSpan) {
  auto repeat = [](std::string_view piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += piece;
    return out;
  };
  struct Case {
    std::string line;
    uint32_t number;
    uint32_t col;
    uint32_t width;
    std::string shown;  // the source line and the underline, gutters included
  };
  const std::string head = "fn main() { let x = 1; ";
  const Case cases[] = {
      {head + repeat("let _a = 1; ", 40) + "let y = z; " + repeat("let _b = 2; ", 40) + "}", 1, 512,
       1,
       "1 | ..._a = 1; let _a = 1; let _a = 1; let _a = 1; let _a = 1; let y = z; let _b = 2; "
       "let _b = 2; let _b = 2; let _b = 2; let _b = 2; let...\n"
       "  |" +
           std::string(68, ' ') + "^\n"},
      {head + repeat("let _a = 1; ", 3) + "let y = z; " + repeat("let _b = 2; ", 40) + "}", 1, 68,
       1,
       "1 | fn main() { let x = 1; let _a = 1; let _a = 1; let _a = 1; let y = z; let _b = 2; "
       "let _b = 2; let _b = 2; let _b = 2; let _b = 2; let...\n"
       "  |" +
           std::string(68, ' ') + "^\n"},
      {head + repeat("let _a = 1; ", 40) + "let y = z; }", 1, 512, 1,
       "1 | ..._a = 1; let _a = 1; let _a = 1; let _a = 1; let _a = 1; let y = z; }\n"
       "  |" +
           std::string(68, ' ') + "^\n"},
      {std::string(30, ' ') + "let y = z;", 2, 39, 1,
       "2 | ...                   let y = z;\n"
       "  |" +
           std::string(31, ' ') + "^\n"},
      // Indented, but not deeply enough to cut.
      {std::string(25, ' ') + "let y = z;", 2, 34, 1,
       "2 | " + std::string(25, ' ') +
           "let y = z;\n"
           "  |" +
           std::string(34, ' ') + "^\n"},
      // A span wider than the columns: shown whole, six characters to
      // either side.
      {repeat("x", 1000), 3, 100, 500,
       "3 | ..." + repeat("x", 506) + "...\n  |" + std::string(7, ' ') + repeat("^", 500) + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.col);
    Location at;
    at.file = "a.rs";
    at.line = c.number;
    at.col = c.col;
    at.source_line = c.line;
    at.width = c.width;
    std::string out;
    render_error(out, "m", at, MessageFormat::Human, false);
    const std::string before =
        "error: m\n --> a.rs:" + std::to_string(c.number) + ":" + std::to_string(c.col) + "\n  |\n";
    EXPECT_EQ(out, before + c.shown + "\n");
  }
}

// A file is read up to a bound: a regular file past it is refused before
// a byte is read (its size says so), a stream once it has given more.
TEST(FilesTest, ReadsAtMostTheBound) {
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("zarnel-read-" + std::to_string(::getpid()));
  constexpr size_t kBound = size_t{1} << 20;
  for (size_t size : {kBound, kBound + 1}) {
    {
      std::ofstream f(file, std::ios::binary);
      f << std::string(size, 'x');
    }
    const int fd = ::open(file.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    std::string text;
    const std::optional<std::string> failure = read_all(fd, text, kBound);
    ::close(fd);
    if (size == kBound) {
      EXPECT_FALSE(failure) << *failure;
      EXPECT_EQ(text.size(), size);
    } else {
      ASSERT_TRUE(failure);
      EXPECT_EQ(*failure,
                "larger than 1 MiB, more than zarnel-expand reads from one file; "
                "split it into modules");
      EXPECT_TRUE(text.empty());
    }
  }
  std::filesystem::remove(file);
  const int zero = ::open("/dev/zero", O_RDONLY);
  if (zero < 0) GTEST_SKIP() << "no /dev/zero";
  std::string text;
  EXPECT_TRUE(read_all(zero, text, kBound));
  EXPECT_LE(text.capacity(), kBound + (size_t{1} << 16));
  ::close(zero);
}

// What `rustc -vV` says decides the paths and `provide`, as the derive's
// build script decides them.
TEST(CompilerChoiceTest, FromTheVersionOutput) {
  struct Case {
    std::string_view output;
    bool bootstrap;
    std::string_view release;
    bool provide;
    bool core_error;
  };
  const Case cases[] = {
      {"rustc 1.95.0 (5980 2026-04-14)\nbinary: rustc\nrelease: 1.95.0\nLLVM version: 22\n", false,
       "1.95.0", false, true},
      {"release: 1.81.0\n", false, "1.81.0", false, true},
      {"release: 1.80.1\r\n", false, "1.80.1", false, false},
      {"release: 1.63.0", false, "1.63.0", false, false},
      {"release: 1.63.0\n", true, "1.63.0", true, false},
      {"binary: rustc\nrelease: 1.97.0-nightly\n", false, "1.97.0-nightly", true, true},
      {"release: 1.90.0-dev\n", false, "1.90.0-dev", true, true},
      {"release: 1.95.0-beta.3\n", false, "1.95.0-beta.3", false, true},
      // No answer, or one without a version: a current stable compiler.
      {"", false, "", false, true},
      {"rustc 1.95.0\nrelease-date: 1.2\n", false, "", false, true},
      {"release: banana\n", false, "", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    const CompilerChoice choice = choice_from_version(c.output, c.bootstrap);
    EXPECT_EQ(choice.release, c.release);
    EXPECT_EQ(choice.provide, c.provide);
    EXPECT_EQ(choice.core_error, c.core_error);
  }
}

// The lines of a manifest that say a package's edition, as TOML writes them
// and cargo reads them; look-alikes inside strings, comments, arrays and
// other tables say nothing.
TEST(ManifestTest, TheEditionLinesAreFound) {
  struct Case {
    const char* name;
    std::string_view text;
    bool package;
    const char* edition;  // null: none named
    uint32_t line;
    bool from_workspace;
    const char* workspace_edition;
  };
  const Case cases[] = {
      {"plain", "[package]\nname = \"a\"\nedition = \"2018\"\n", true, "2018", 3, false, nullptr},
      {"spaced, quoted, commented", "[ package ]\r\n\"edition\"='2015' # old\r\n", true, "2015", 2,
       false, nullptr},
      {"none", "[package]\nname = \"a\"\n", true, nullptr, 0, false, nullptr},
      {"virtual", "[workspace]\nmembers = [\"a\"]\n", false, nullptr, 0, false, nullptr},
      {"dotted at the top", "package.name = \"a\"\npackage.edition = \"2024\"\n", true, "2024", 2,
       false, nullptr},
      {"inherited, dotted", "[package]\nedition.workspace = true\n", true, nullptr, 0, true,
       nullptr},
      {"inherited, inline", "[package]\nedition = { workspace = true }\n", true, nullptr, 0, true,
       nullptr},
      {"workspace root", "[workspace]\n[workspace.package]\nedition = \"2021\"\n", false, nullptr,
       0, false, "2021"},
      {"root package of a workspace",
       "[workspace.package]\nedition = \"2018\"\n[package]\nedition.workspace = true\n", true,
       nullptr, 0, true, "2018"},
      {"other tables",
       "[package]\nedition = \"2018\"\n[dependencies]\nedition = \"2015\"\n"
       "[package.metadata.x]\nedition = \"2024\"\n[[bin]]\nedition = \"2015\"\n",
       true, "2018", 2, false, nullptr},
      {"look-alikes in strings and arrays",
       "[package]\ndescription = \"\"\"\n[dependencies]\nedition = \"2015\"\n\"\"\"\n"
       "keywords = [\n  \"[x]\", # ]\n  \"edition = 1\",\n]\nedition = \"2021\" # \"2018\"\n",
       true, "2021", 10, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ManifestFacts facts = read_manifest_facts(c.text);
    EXPECT_EQ(facts.package, c.package);
    EXPECT_EQ(facts.edition.value_or("<none>"), c.edition ? c.edition : "<none>");
    EXPECT_EQ(facts.edition_line, c.line);
    EXPECT_EQ(facts.edition_from_workspace, c.from_workspace);
    EXPECT_EQ(facts.workspace_edition.value_or("<none>"),
              c.workspace_edition ? c.workspace_edition : "<none>");
  }
}

}  // namespace
}  // namespace zarnel::tool
