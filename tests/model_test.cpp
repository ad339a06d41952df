// The input model as the derive builds it: attributes found, members and
// their spans, rewritten format strings, implied bounds, inheritance, and the
// generic scope and inferred bounds.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/literal.h"
#include "src/ast.h"
#include "src/fmt.h"
#include "src/generics.h"
#include "src/prop.h"
#include "tests/support.h"

namespace zarnel {
namespace {

// After build, input holds the model or error says why there is none; both stay empty if the
// source did not parse. The parse result is kept alongside because tests look spans up in its map.
struct Model {
  std::unique_ptr<testing::Parsed> parsed;
  std::optional<Input> input;
  std::optional<Error> error;

  // Both accessors dereference without checking, so a test must first assert that input is set and
  // must ask for the kind of item it built.
  const Struct& s() const { return *input->as_struct(); }
  const Enum& e() const { return *input->as_enum(); }
};

Model build(std::string_view source) {
  Model m;
  m.parsed = testing::parse(source);
  if (!m.parsed->decl) {
    // A fatal gtest assertion can't be used in a function that returns a value, so this records
    // the failure and goes on. The caller's own check of input is what stops the test.
    ADD_FAILURE() << "does not parse: " << source;
    return m;
  }
  auto input = Input::from_tree(*m.parsed->decl);
  if (input) {
    m.input.emplace(std::move(input.value()));
  } else {
    m.error = input.take_error();
  }
  return m;
}

// The arguments the write macro gets after the format string.
TokenStream format_args(const Display& d) {
  TokenBuffer out;
  append_format_args(d, out);
  return out.to_stream().value();
}

// Writes the pairs in the set's own iteration order, so comparing this text also checks the order.
// Field 0 with Display gives "0 :: core :: fmt :: Display".
std::string bounds_text(const ImpliedBounds& bounds) {
  std::string out;
  for (const auto& [index, trait] : bounds) {
    if (!out.empty()) out += ", ";
    out += std::to_string(index) + " " + testing::text(trait_path(trait));
  }
  return out;
}

// ---------------------------------------------------------------------------
// Format-string shorthand.

struct FormatCase {
  const char* attribute;  // on `struct S { a: A, b: B }`, or `tuple` below
  bool tuple;
  const char* fmt;   // the rewritten string's value
  const char* args;  // canonical text of the rewritten arguments
  // Expected output of bounds_text; the number is the field's position, so a or _0 is 0 and b or
  // _1 is 1.
  const char* bounds;
  // False in this table only for text without a brace. An escaped pair such as {{a}} prints no
  // argument but still needs the formatting machinery.
  bool machinery;
  // True in the rows where an added argument goes through as_display.
  bool bonus;
};

// The first use of a name decides its argument: {a} {a:?} binds a.as_display(), while {a:?} {a}
// binds plain a, though both imply the same bounds. A Display placeholder with options, such as
// {a:>8}, also binds the plain field. An explicit a = 5 suppresses the added argument but not the
// bound. {2} stays as written because the tuple has two fields. In .0.1 the lexer sees a dot and
// the float 0.1, which is split into _0 . 1, whereas .1e3 can't be split into a position and is
// left alone.
const FormatCase kFormatCases[] = {
    {"#[error(\"plain text\")]", false, "plain text", "", "", false, false},
    {"#[error(\"{{a}}\")]", false, "{{a}}", "", "", true, false},
    {"#[error(\"{a}\")]", false, "{a}", ", a = a . as_display ()", "0 :: core :: fmt :: Display",
     true, true},
    {"#[error(\"{b:?} {a:#x}\")]", false, "{b:?} {a:#x}", ", b = b , a = a",
     "0 :: core :: fmt :: LowerHex, 1 :: core :: fmt :: Debug", true, false},
    {"#[error(\"{0}: {1:?}\")]", true, "{field__0}: {field__1:?}",
     ", field__0 = _0 . as_display () , field__1 = _1",
     "0 :: core :: fmt :: Display, 1 :: core :: fmt :: Debug", true, true},
    {"#[error(\"{2}\")]", true, "{2}", "", "", true, false},
    {"#[error(\"{a}\", a = 5)]", false, "{a}", ", a = 5", "0 :: core :: fmt :: Display", true,
     false},
    {"#[error(\"{a} {}\", x,)]", false, "{a} {}", ", x , a = a . as_display ()",
     "0 :: core :: fmt :: Display", true, true},
    {"#[error(\"{} {:?} { a }\")]", false, "{} {:?} { a }", "", "", true, false},
    {"#[error(\"{a\")]", false, "{a", "", "", true, false},
    {"#[error(\"x {\")]", false, "x {", "", "", true, false},
    {"#[error(\"{a:>8} {b:x?}\")]", false, "{a:>8} {b:x?}", ", a = a , b = b",
     "0 :: core :: fmt :: Display, 1 :: core :: fmt :: Debug", true, false},
    {"#[error(\"{a:08.3e}\")]", false, "{a:08.3e}", ", a = a", "0 :: core :: fmt :: LowerExp", true,
     false},
    {"#[error(\"{a} {a:?}\")]", false, "{a} {a:?}", ", a = a . as_display ()",
     "0 :: core :: fmt :: Debug, 0 :: core :: fmt :: Display", true, true},
    {"#[error(\"{a:?} {a}\")]", false, "{a:?} {a}", ", a = a",
     "0 :: core :: fmt :: Debug, 0 :: core :: fmt :: Display", true, false},
    // A name that is no field still becomes a named argument, unbounded.
    {"#[error(\"{LIMIT}\")]", false, "{LIMIT}", ", LIMIT = LIMIT", "", true, false},
    {"#[error(\"{_x}\")]", false, "{field__x}", ", field__x = _x", "", true, false},
    {"#[error(\"{4294967296}\")]", true, "{4294967296}", "", "", true, false},
    // No identifier can be made of these: left for the write macro.
    {"#[error(\"{r#} {a}\")]", false, "{r#} {a}", ", a = a . as_display ()",
     "0 :: core :: fmt :: Display", true, true},
    {"#[error(\"{r#1x}\")]", false, "{r#1x}", "", "", true, false},
    // Argument shorthand.
    {"#[error(\"{}\", .a)]", false, "{}", ", a", "", true, false},
    {"#[error(\"{}\", .a.b)]", false, "{}", ", a . b", "", true, false},
    {"#[error(\"{}\", .0)]", true, "{}", ", _0", "", true, false},
    {"#[error(\"{}\", .0.1)]", true, "{}", ", _0 . 1", "", true, false},
    {"#[error(\"{}\", .1e3)]", true, "{}", ", . 1e3", "", true, false},
    {"#[error(\"{}\", .1.5e3)]", true, "{}", ", . 1.5e3", "", true, false},
    {"#[error(\"{}\", (.a + .b))]", false, "{}", ", (a + b)", "", true, false},
    {"#[error(\"{}\", f(.a))]", false, "{}", ", f (a)", "", true, false},
    {"#[error(\"{}\", v[.0])]", true, "{}", ", v [_0]", "", true, false},
    {"#[error(\"{x}\", x = .a)]", false, "{x}", ", x = a", "", true, false},
    {"#[error(\"{}\", &.a)]", false, "{}", ", & a", "", true, false},
    {"#[error(\"{}\", !.a)]", false, "{}", ", ! a", "", true, false},
    {"#[error(\"{}\", if .a { .b } else { .a })]", false, "{}", ", if a {b} else {a}", "", true,
     false},
    {"#[error(\"{}\", .self)]", false, "{}", ", . self", "", true, false},
    {"#[error(\"{}\", .type)]", false, "{}", ", . type", "", true, false},
    {"#[error(\"{}\", ..a)]", false, "{}", ", .. a", "", true, false},
    {"#[error(\"{}\", (a).b)]", false, "{}", ", (a) . b", "", true, false},
    {"#[error(\"{}\" .a)]", false, "{}", ". a", "", true, false},
};

TEST(FormatShorthand, RewritesPlaceholdersAndArguments) {
  for (const FormatCase& c : kFormatCases) {
    SCOPED_TRACE(c.attribute);
    // Both shapes declare A first and B second, so one numbering of the bounds serves named and
    // tuple rows alike.
    std::string source =
        std::string(c.attribute) + (c.tuple ? " struct S(A, B);" : " struct S { a: A, b: B }");
    Model m = build(source);
    ASSERT_TRUE(m.input) << m.error->message;
    const Display& d = *m.s().attrs.display;
    // The literal is decoded before comparing, so the table holds the string's value and not its
    // quoted source form. The fallback text makes an undecodable literal show up as a mismatch
    // rather than an exception.
    EXPECT_EQ(string_value(d.fmt.text).value_or("<bad literal>"), c.fmt);
    EXPECT_EQ(testing::text(format_args(d)), c.args);
    EXPECT_EQ(bounds_text(d.implied_bounds), c.bounds);
    EXPECT_EQ(d.requires_fmt_machinery, c.machinery);
    EXPECT_EQ(d.has_bonus_display, c.bonus);
  }
}

// Past a few fields and names the lookups are hashed: every field still gets
// one argument, and names already bound, explicitly or earlier, get none.
TEST(FormatShorthand, WideStringsBindEachNameOnce) {
  // Explicit arguments come first in the output, so the expected text starts with f18 and the loop
  // below skips that field.
  std::string fields, fmt, args = ", f18 = 1";
  for (int i = 0; i < 20; ++i) {
    const std::string f = "f" + std::to_string(i);
    fields += (i ? ", " : "") + f + ": u8";
    fmt += "{" + f + "} ";
    if (i != 18) args += " , " + f + " = " + f + " . as_display ()";
  }
  // These two names were bound by the loop's placeholders, so they must add no argument, even
  // though {f17:?} asks for another trait than before.
  fmt += "{f3} {f17:?}";
  Model named = build("#[error(\"" + fmt + "\", f18 = 1)] struct S { " + fields + " }");
  ASSERT_TRUE(named.input) << named.error->message;
  EXPECT_EQ(string_value(named.s().attrs.display->fmt.text).value(), fmt);
  EXPECT_EQ(testing::text(format_args(*named.s().attrs.display)), args);

  std::string types, positions, rewritten;
  // The same string served the named case, so it is emptied before the positional expectations are
  // built up.
  args.clear();
  for (int i = 0; i < 20; ++i) {
    const std::string n = std::to_string(i);
    types += (i ? ", " : "") + std::string("u8");
    positions += "{" + n + "} ";
    rewritten += "{field__" + n + "} ";
    args += (i ? " , " : ", ") + ("field__" + n) + " = _" + n + " . as_display ()";
  }
  // {0} and {5:x} repeat positions already bound. They are still renamed to field__0 and field__5
  // in the text, but the argument list must not grow.
  Model tuple = build("#[error(\"" + positions + "{0} {5:x}\")] struct S(" + types + ");");
  ASSERT_TRUE(tuple.input) << tuple.error->message;
  EXPECT_EQ(string_value(tuple.s().attrs.display->fmt.text).value(),
            rewritten + "{field__0} {field__5:x}");
  EXPECT_EQ(testing::text(format_args(*tuple.s().attrs.display)), args);
}

// The binding name in the format string drops the raw marker and becomes r_type, while the
// expression it is bound to must stay r#type to name the field. The model's member keeps the raw
// spelling too.
TEST(FormatShorthand, RawFieldNamesGetPlainBindings) {
  Model m = build("#[error(\"{r#type}\")] struct S { r#type: u8, source: E }");
  ASSERT_TRUE(m.input);
  const Display& d = *m.s().attrs.display;
  EXPECT_EQ(string_value(d.fmt.text).value(), "{r_type}");
  EXPECT_EQ(testing::text(format_args(d)), ", r_type = r#type . as_display ()");
  ASSERT_EQ(m.s().fields.size(), 2u);
  EXPECT_EQ(m.s().fields[0].member.ident->ident_text(), "r#type");
  EXPECT_TRUE(m.s().fields[0].member.is_named());
}

// Sets of any size come out ordered by field then trait, each bound once,
// also past the few a set holds in place.
TEST(FormatShorthand, ImpliedBoundsStayOrderedAndUnique) {
  // Eleven inserts with three repeats, (3, Display), (1, Debug) and (0, LowerHex), which leaves
  // eight distinct bounds at the full length.
  const std::vector<ImpliedBound> inserts = {
      {3, Trait::Display}, {1, Trait::Debug},    {3, Trait::Display}, {0, Trait::LowerHex},
      {1, Trait::Display}, {2, Trait::Debug},    {1, Trait::Debug},   {0, Trait::Debug},
      {5, Trait::Binary},  {0, Trait::LowerHex}, {4, Trait::UpperExp}};
  // Runs through the prefixes from none to the full list, so the set is checked at each size on
  // its way past its in-place storage, and a repeat is tried both early and late.
  for (size_t n = 0; n <= inserts.size(); ++n) {
    ImpliedBounds bounds;
    std::vector<ImpliedBound> expected(inserts.begin(), inserts.begin() + n);
    for (size_t i = 0; i < n; ++i) bounds.insert(inserts[i]);
    // std::unique drops just adjacent repeats, so the reference list has to be sorted first; that
    // is also the order the set promises.
    std::sort(expected.begin(), expected.end());
    expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
    EXPECT_EQ(std::vector<ImpliedBound>(bounds.begin(), bounds.end()), expected) << n << " inserts";
    EXPECT_EQ(bounds.size(), expected.size());
    // Copying is checked at each size, as a set that has outgrown its in-place storage has to
    // bring its elements along as well.
    ImpliedBounds copy = bounds;
    EXPECT_TRUE(std::equal(copy.begin(), copy.end(), bounds.begin(), bounds.end()));
  }
}

// The literal that comes out: the one written when nothing changes and it is
// already how the host writes strings, else the rewritten value written anew.
TEST(FormatShorthand, LiteralTextOfTheRewrittenString) {
  struct Case {
    const char* fmt;  // as written in #[error(...)] on `struct S(A)`
    const char* text;
  };
  const Case cases[] = {
      {"\"plain\"", "\"plain\""},
      {"\"{0}\"", "\"{field__0}\""},
      {"\"{{0}} {0} {1}\"", "\"{{0}} {field__0} {1}\""},
      {"r\"{0}\"", "\"{field__0}\""},
      {"r#\"say \"{0}\"\"#", "\"say \\\"{field__0}\\\"\""},
      {"\"\\x41{0:?}\"", "\"A{field__0:?}\""},
      {"\"tab\\t{0}\"", "\"tab\\t{field__0}\""},
      {"\"caf\xc3\xa9 {0}\"", "\"caf\xc3\xa9 {field__0}\""},
      {"\"{0}\\u{85}\"", "\"{field__0}\\u{85}\""},
      {"\"\\u{e9}\"", "\"\xc3\xa9\""},
      {"r\"{0\"", "r\"{0\""},  // abandoned: left as written
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fmt);
    // The case is pasted in as source text, so its quotes, prefix and escapes reach the lexer
    // exactly as a user would type them.
    Model m = build("#[error(" + std::string(c.fmt) + ")] struct S(A);");
    ASSERT_TRUE(m.input) << m.error->message;
    EXPECT_EQ(m.s().attrs.display->fmt.text, c.text);
    EXPECT_TRUE(m.s().attrs.display->fmt.is_literal());
  }
}

TEST(FormatShorthand, NewTokensCarryTheLiteralSpan) {
  Model m = build("#[error(\"{a}\")] struct S { a: A }");
  ASSERT_TRUE(m.input);
  const Display& d = *m.s().attrs.display;
  const SpanInfo* lit = m.parsed->map.info(d.fmt.span);
  ASSERT_NE(lit, nullptr);
  // Columns count from 1: #[error( takes eight, so the literal starts at the ninth.
  EXPECT_EQ(testing::format_pos(lit->start), "1:9");
  for (const TokenTree& t : format_args(d)) {
    // The call parentheses after as_display are the one group among these arguments, and their
    // span is left out of the check.
    if (!t.is_group()) {
      EXPECT_EQ(t.span, d.fmt.span) << t.text.view();
    }
  }
}

TEST(FormatShorthand, HelperReads) {
  // Both readers return the leading part and shorten the view they are given, so the next read
  // starts where the last one stopped. take_ident counts r# as part of the name and stops before
  // the colon.
  std::string_view read = "12ab}";
  EXPECT_EQ(take_int(read), "12");
  EXPECT_EQ(read, "ab}");
  read = "r#type:x}";
  EXPECT_EQ(take_ident(read), "r#type");
  EXPECT_EQ(read, ":x}");
  read = "abc";
  EXPECT_EQ(take_ident(read), "abc");
  EXPECT_EQ(read, "");

  // A name counts when an = comes straight after it at the top level, so c == 3 and d => 4 are
  // picked up as well. The b inside parentheses and the bare e are not.
  auto lexed = lex_text(", a = 1, (b = 2), c == 3, d => 4, e");
  syntax::Cursor reader(lexed.tokens);
  const Vec<std::string> names = explicit_named_args(reader);
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.end()),
            (std::vector<std::string>{"a", "c", "d"}));
  // The scan has to use up the reader, including the tokens after the last name it finds.
  EXPECT_TRUE(reader.at_end());
}

// ---------------------------------------------------------------------------
// Members and their spans.

TEST(Members, PositionsTakeTheFormatStringSpan) {
  // A positional field has no identifier whose span it could borrow, so errors about _0 point at
  // the format string that mentions it.
  Model m = build("#[error(\"{0}\")] struct S(E);");
  ASSERT_TRUE(m.input);
  const Field& f = m.s().fields[0];
  EXPECT_FALSE(f.member.is_named());
  EXPECT_EQ(f.member.index, 0u);
  EXPECT_EQ(f.member.span, m.s().attrs.display->fmt.span);
}

TEST(Members, PositionsWithoutAttributeTakeTheCallSite) {
  Model m = build("struct S(A, B);");
  ASSERT_TRUE(m.input);
  for (const Field& f : m.s().fields) EXPECT_EQ(f.member.span, Span::call_site());
  // Both members carry the same call-site span, so their positions alone tell them apart.
  EXPECT_FALSE(m.s().fields[0].member == m.s().fields[1].member);
}

TEST(Members, TransparentKeywordSpanForPositions) {
  // With no format string to point at, the position takes the span of the transparent keyword
  // itself, not that of the whole attribute.
  Model m = build("#[error(transparent)] struct S(E);");
  ASSERT_TRUE(m.input);
  EXPECT_EQ(m.s().fields[0].member.span, m.s().attrs.transparent->span);
  const SpanInfo* kw = m.parsed->map.info(m.s().attrs.transparent->span);
  EXPECT_EQ(testing::format_pos(kw->start), "1:9");
}

TEST(Members, EqualityIgnoresSpans) {
  TokenTree a1 = TokenTree::ident("a", Span{3});
  TokenTree a2 = TokenTree::ident("a", Span{9});
  EXPECT_TRUE(FieldMember::named(a1) == FieldMember::named(a2));
  // The raw flag takes part in equality: a and r#a are different members even with the same text
  // and span.
  EXPECT_FALSE(FieldMember::named(a1) == FieldMember::named(TokenTree::ident("a", Span{3}, true)));
  EXPECT_TRUE(FieldMember::unnamed(1, Span{1}) == FieldMember::unnamed(1, Span{2}));
  EXPECT_FALSE(FieldMember::unnamed(0, Span{1}) == FieldMember::named(a1));
}

TEST(Members, AttrsSpanPrefersTheFormatString) {
  // Building the model accepts both attributes on one item, which lets this case check which span
  // wins. An item without either has no span at all, as the bare struct shows.
  Model m = build("#[error(\"x\")] #[error(transparent)] struct S(E);");
  ASSERT_TRUE(m.input);
  EXPECT_EQ(m.s().attrs.span(), m.s().attrs.display->fmt.span);
  Model bare = build("struct S;");
  EXPECT_FALSE(bare.s().attrs.span().has_value());
  EXPECT_TRUE(bare.s().fields.empty());
}

// ---------------------------------------------------------------------------
// Enums: inheritance.

TEST(EnumModel, VariantsCopyAndRewriteTheEnumDisplay) {
  Model m =
      build("#[error(\"enum {0}\")] enum E { A(u8), B(u16, u32), #[error(\"own {0:?}\")] C(u8) }");
  ASSERT_TRUE(m.input);
  const Enum& e = m.e();
  // The enum has no fields of its own to resolve {0} against, so its text stays untouched and
  // gains no arguments. The rewrite happens on the copy that each variant receives.
  EXPECT_EQ(string_value(e.attrs.display->fmt.text).value(), "enum {0}");
  EXPECT_TRUE(testing::text(format_args(*e.attrs.display)).empty());
  // A and B have no attribute of their own. B has two fields, but {0} refers to the first, so both
  // end up with the same text and arguments.
  for (int i = 0; i < 2; ++i) {
    const Variant& v = e.variants[i];
    ASSERT_TRUE(v.attrs.display);
    EXPECT_EQ(string_value(v.attrs.display->fmt.text).value(), "enum {field__0}");
    EXPECT_EQ(testing::text(format_args(*v.attrs.display)), ", field__0 = _0 . as_display ()");
    // The variant has no attribute of its own: positions point at the enum's
    // format string.
    EXPECT_EQ(v.fields[0].member.span, e.attrs.display->fmt.span);
  }
  const Variant& c = e.variants[2];
  EXPECT_EQ(string_value(c.attrs.display->fmt.text).value(), "own {field__0:?}");
  // The variant's own attribute replaces the enum's for positions too, so an error about C points
  // at C's string.
  EXPECT_NE(c.fields[0].member.span, e.attrs.display->fmt.span);
  EXPECT_EQ(c.fields[0].member.span, c.attrs.display->fmt.span);
}

TEST(EnumModel, TransparentIsInheritedOnlyWithoutDisplay) {
  Model t = build("#[error(transparent)] enum E { A(X), B(Y) }");
  ASSERT_TRUE(t.input);
  for (const Variant& v : t.e().variants) {
    ASSERT_TRUE(v.attrs.transparent);
    EXPECT_EQ(v.attrs.transparent->span, t.e().attrs.transparent->span);
  }
  EXPECT_TRUE(t.e().has_source());
  EXPECT_TRUE(t.e().has_display());

  // A display on the enum doesn't cancel a variant's own transparent: A ends up with both. B
  // inherits the display and must not become transparent.
  Model d = build("#[error(\"x\")] enum E { #[error(transparent)] A(X), B }");
  ASSERT_TRUE(d.input);
  EXPECT_TRUE(d.e().variants[0].attrs.transparent);
  EXPECT_TRUE(d.e().variants[0].attrs.display);
  EXPECT_FALSE(d.e().variants[1].attrs.transparent);
}

// In these rows has_display asks about the variants together: an empty enum says yes, and one bare
// variant such as B makes it say no. has_source and has_backtrace need just one variant that
// qualifies. Option<Backtrace> does not count, since the type is not looked for inside Option.
TEST(EnumModel, DisplayWantedQuestions) {
  struct {
    const char* source;
    bool has_display, has_source, has_backtrace;
  } cases[] = {
      {"enum E {}", true, false, false},
      {"enum E { #[error(transparent)] A(X), #[error(transparent)] B(Y) }", true, true, false},
      {"enum E { #[error(transparent)] A(X), B }", false, true, false},
      {"enum E { A, B(#[source] X) }", false, true, false},
      {"enum E { A { source: X }, B(Backtrace) }", false, true, true},
      {"enum E { A(Option<Backtrace>) }", false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    Model m = build(c.source);
    ASSERT_TRUE(m.input);
    EXPECT_EQ(m.e().has_display(), c.has_display);
    EXPECT_EQ(m.e().has_source(), c.has_source);
    EXPECT_EQ(m.e().has_backtrace(), c.has_backtrace);
  }
}

// ---------------------------------------------------------------------------
// Field roles.

TEST(FieldRoles, WhichFieldPlaysWhichRole) {
  // An attribute beats a field's name or type: #[source] cause wins over a field called source,
  // and #[backtrace] b over an earlier Backtrace field. #[from] also makes its field the source.
  // Names must match without the raw marker, so r#source plays no role. A type counts as a
  // backtrace when its path ends in a plain Backtrace, with no arguments or an empty <>, which
  // leaves e as the single match in the last row.
  struct {
    const char* fields;  // of `struct S { ... }`
    const char* from;
    const char* source;
    const char* backtrace;
    // Empty when the backtrace field is also the source, as with inner, so the same field is not
    // treated as two separate ones.
    const char* distinct_backtrace;
  } cases[] = {
      {"source: A, #[source] cause: B", "", "cause", "", ""},
      {"#[from] a: A, #[source] b: B", "a", "a", "", ""},
      {"r#source: E", "", "", "", ""},
      {"backtrace: Option<Backtrace>", "", "", "", ""},
      {"#[backtrace] backtrace: Option<Backtrace>", "", "", "backtrace", "backtrace"},
      {"a: std::backtrace::Backtrace, b: Backtrace", "", "", "a", "a"},
      {"a: Backtrace, #[backtrace] b: Backtrace", "", "", "b", "b"},
      {"#[from] #[backtrace] inner: T", "inner", "inner", "inner", ""},
      {"#[from] source: E, trace: Backtrace", "source", "source", "trace", "trace"},
      {"a: Backtrace<T>, b: Box<Backtrace>, c: &Backtrace, d: r#Backtrace, e: "
       "other::Backtrace<>",
       "", "", "e", "e"},
  };
  // An empty string stands for a role that no field plays, which lets the table leave those
  // columns blank.
  auto name = [](const Field* f) { return f ? f->member.ident->ident_text() : ""; };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fields);
    Model m = build(std::string("struct S { ") + c.fields + " }");
    ASSERT_TRUE(m.input);
    EXPECT_EQ(name(m.s().from_field()), c.from);
    EXPECT_EQ(name(m.s().source_field()), c.source);
    EXPECT_EQ(name(m.s().backtrace_field()), c.backtrace);
    EXPECT_EQ(name(m.s().distinct_backtrace_field()), c.distinct_backtrace);
  }
  // The type std::io::Error gives no hint by itself: a positional field needs an attribute to
  // become the source.
  Model tuple = build("struct S(std::io::Error);");
  EXPECT_EQ(tuple.s().source_field(), nullptr);
}

TEST(FieldRoles, SourceSpanPrefersTheSourceAttribute) {
  Model m = build("struct S { #[from] #[source] e: E }");
  ASSERT_TRUE(m.input);
  const SpanInfo* span = m.parsed->map.info(m.s().fields[0].source_span());
  // Column 22 is the word source inside the second attribute; the word from would have given
  // column 14.
  EXPECT_EQ(testing::format_pos(span->start), "1:22");
}

// ---------------------------------------------------------------------------
// Generic scope and inferred bounds.

TEST(Generics, ParamsInScopeHoldsOnlyTypeParameters) {
  // U has a default and still counts as a type parameter. The lifetime is asked for without its
  // quote, and the const parameter N is refused although it is declared in the same list.
  Model m = build("struct S<'a, T, const N: usize, U = u8> { a: A }");
  ParamsInScope scope(*m.s().generics);
  EXPECT_TRUE(scope.contains("T"));
  EXPECT_TRUE(scope.contains("U"));
  EXPECT_FALSE(scope.contains("a"));
  EXPECT_FALSE(scope.contains("N"));
}

TEST(Generics, WhichTypesMentionAParameter) {
  // The search goes through generic arguments of paths, on any segment or on the trait of a
  // qualified path, as in a::B<T>::C. It doesn't enter references, slices, tuples or dyn types. A
  // parameter has to be the whole path to count, so T::Assoc, <T as Trait>::Assoc and T<> are not
  // mentions.
  struct {
    const char* ty;
    bool mentions;
  } cases[] = {
      {"T", true},
      {"Box<T>", true},
      {"Vec<Option<T>>", true},
      {"HashMap<String, T>", true},
      {"a::B<T>::C", true},
      {"<U as Trait<T>>::Assoc", true},
      {"&'a T", false},
      {"Option<&'a T>", false},
      {"[T]", false},
      {"(T, u8)", false},
      {"Box<dyn Trait<T>>", false},
      {"T::Assoc", false},
      {"Vec<T::Assoc>", false},
      {"<T as Trait>::Assoc", false},
      {"T<>", false},
      {"X", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ty);
    Model m = build(std::string("struct S<'a, T, U> { f: ") + c.ty + " }");
    ASSERT_TRUE(m.input);
    EXPECT_EQ(m.s().fields[0].contains_generic, c.mentions);
  }
}

// The declaration supplies just its generics: the result is the clause it already had, followed by
// the inferred predicates. The parsed tree lives until the text has been made.
std::string where_text(const InferredBounds& b, std::string_view decl) {
  auto parsed = testing::parse(decl);
  return testing::text(b.augment_where_clause(parsed->decl->generics).to_stream().value());
}

TokenStream lexed(std::string_view s) { return lex_text(s).tokens; }

TEST(Generics, InferredBoundsMergePerTypeInFirstInsertionOrder) {
  InferredBounds b;
  // With nothing inferred the declared clause must pass through unchanged, down to a trailing
  // comma, and no empty where may appear.
  EXPECT_EQ(where_text(b, "struct S<T>;"), "");
  EXPECT_EQ(where_text(b, "struct S<T> where T: Clone;"), "where T : Clone");
  EXPECT_EQ(where_text(b, "struct S<T> where T: Clone,;"), "where T : Clone ,");

  b.insert(lexed("T"), lexed("::core::fmt::Display"));
  b.insert(lexed("U"), lexed("::core::fmt::Debug"));
  b.insert(lexed("T"), lexed("::core::fmt::Debug"));
  // The same path with other spacing is recognised as a repeat, so T keeps two bounds in the order
  // they first came.
  b.insert(lexed("T"), lexed("::core::fmt :: Display"));
  EXPECT_EQ(where_text(b, "struct S<T, U>;"),
            testing::canonical("where T: ::core::fmt::Display + ::core::fmt::Debug, "
                               "U: ::core::fmt::Debug"));
  // The declared clause ends in a comma here, and the joined text must not gain a second one. The
  // declared T: Clone stays a predicate of its own and is not merged with the inferred one.
  EXPECT_EQ(where_text(b, "struct S<T, U> where T: Clone,;"),
            testing::canonical("where T: Clone, T: ::core::fmt::Display + "
                               "::core::fmt::Debug, U: ::core::fmt::Debug"));

  // Two spellings of one type share a predicate, and their bounds are joined as A + B.
  InferredBounds spacing;
  spacing.insert(lexed("Vec<T>"), lexed("A"));
  spacing.insert(lexed("Vec < T >"), lexed("B"));
  EXPECT_EQ(where_text(spacing, "struct S<T>;"), "where Vec < T > : A + B");

  // A Joint `>>` and an Alone `> >` close one type.
  InferredBounds closing;
  closing.insert(lexed("Vec<Vec<T>>"), trait_path(Trait::Debug));
  closing.insert(lexed("Vec<Vec<T> >"), trait_path(Trait::Debug));
  auto parsed = testing::parse("struct S<T>;");
  EXPECT_EQ(
      testing::loose(closing.augment_where_clause(parsed->decl->generics).to_stream().value()),
      testing::loose("where Vec<Vec<T>>: ::core::fmt::Debug"));
}

// A bound the declaration already gives a type, inline or in its where
// clause, is not repeated by the inferred predicates; the inferred traits
// are recognised however their paths are spelled.
TEST(Generics, InferredBoundsLeaveOutDeclaredBounds) {
  struct Case {
    const char* decl;
    const char* ty;
    std::vector<std::string> bounds;  // a formatting trait by name, else tokens
    // The whole expected clause, declared part first and as it was written; empty when there was
    // none and the inferred bounds are covered by inline ones.
    const char* where;
  };
  // A declared path matches by known spelling, not by last name: Display, std::fmt::Display and
  // ::core::fmt::Debug count, other::Display and my::Error do not, while core::error::Error stands
  // for std::error::Error. A plus sign separates bounds only at the top level, so the Display
  // inside Into<Box<dyn ...>> is not a bound on T, whereas the one after Fn() -> u8 is. A
  // predicate with for<'a> doesn't count as covering T, so the bound is written again.
  const Case cases[] = {
      {"struct S<T: std::fmt::Display>;", "T", {"Display"}, ""},
      {"struct S<T: Display + Clone>;", "T", {"Display"}, ""},
      {"struct S<T: ::core::fmt::Debug>;",
       "T",
       {"Debug", "Display"},
       "where T: ::core::fmt::Display"},
      {"struct S<T: fmt::Debug>;", "T", {"Display"}, "where T: ::core::fmt::Display"},
      {"struct S<T: other::Display>;", "T", {"Display"}, "where T: ::core::fmt::Display"},
      {"struct S<T: std::fmt::LowerHex>;", "T", {"LowerHex"}, ""},
      {"struct S<T> where T: Clone + ::std::fmt::Display;",
       "T",
       {"Display"},
       "where T: Clone + ::std::fmt::Display"},
      {"struct S<T> where T: Clone, T: Display,;",
       "T",
       {"Display", "Debug"},
       "where T: Clone, T: Display, T: ::core::fmt::Debug"},
      {"struct S<E: std::error::Error + 'static>;", "E", {"std::error::Error", "'static"}, ""},
      {"struct S<E: Error>;", "E", {"std::error::Error", "'static"}, "where E: 'static"},
      {"struct S<E: core::error::Error + Send + 'static>;", "E", {"std::error::Error"}, ""},
      {"struct S<E: my::Error>;",
       "E",
       {"std::error::Error", "'static"},
       "where E: std::error::Error + 'static"},
      {"struct S<T: Into<Box<dyn Send + Display>>>;",
       "T",
       {"Display"},
       "where T: ::core::fmt::Display"},
      {"struct S<T: Fn() -> u8 + Display>;", "T", {"Display"}, ""},
      {"struct S<T> where Vec<T>: Debug;", "Vec<T>", {"Debug"}, "where Vec<T>: Debug"},
      {"struct S<T> where Vec<T >: Debug;", "Vec<T>", {"Debug"}, "where Vec<T >: Debug"},
      {"struct S<T> where Box<T>: Debug;",
       "Vec<T>",
       {"Debug"},
       "where Box<T>: Debug, Vec<T>: ::core::fmt::Debug"},
      {"struct S<T> where for<'a> T: Display;",
       "T",
       {"Display"},
       "where for<'a> T: Display, T: ::core::fmt::Display"},
      {"struct S<T> where <T as Tr>::X: Display;",
       "<T as Tr>::X",
       {"Display"},
       "where <T as Tr>::X: Display"},
      {"struct S<'a, T: 'a + Display>;", "T", {"Display", "'a"}, ""},
      // Enough declared bounds to be looked up by type.
      {"struct S<A: Clone + Send, B: Copy, C: Eq, T: Display + Clone> where A: Sync, "
       "B: Display, C: Send, C: Sync, Vec<T>: Debug;",
       "T",
       {"Display", "Debug"},
       "where A: Sync, B: Display, C: Send, C: Sync, "
       "Vec<T>: Debug, T: ::core::fmt::Debug"},
      {"struct S<A: Clone + Send, B: Copy, C: Eq, T: Display + Clone> where A: Sync, "
       "B: Display, C: Send, C: Sync, Vec<T>: Debug;",
       "Vec<T >",
       {"Debug", "Display"},
       "where A: Sync, B: Display, C: Send, C: Sync, "
       "Vec<T>: Debug, Vec<T >: ::core::fmt::Display"},
  };
  const std::pair<const char*, Trait> traits[] = {
      {"Debug", Trait::Debug}, {"Display", Trait::Display}, {"LowerHex", Trait::LowerHex}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.decl);
    InferredBounds b;
    for (const std::string& bound : c.bounds) {
      // Decides how a bound goes in: a name from the small table becomes that trait's path, and
      // anything else, such as 'static or std::error::Error, is lexed as tokens.
      auto trait = std::find_if(std::begin(traits), std::end(traits),
                                [&](const auto& t) { return bound == t.first; });
      if (trait != std::end(traits)) {
        b.insert(lexed(c.ty), trait_path(trait->second));
      } else {
        b.insert(lexed(c.ty), lexed(bound));
      }
    }
    auto parsed = testing::parse(c.decl);
    EXPECT_EQ(testing::loose(b.augment_where_clause(parsed->decl->generics).to_stream().value()),
              testing::loose(c.where));
  }
}

// Types and bounds are compared by walking their trees, without printing
// them; that must agree with comparing their key text (the printed text with
// a space between every two trees), including where different trees give
// the same text (punct spacing, invisible groups) and where one tree's text
// is a prefix of another's.
TEST(Generics, TextComparisonAgreesWithPrintedText) {
  auto cs = Span::call_site();
  auto punct = [&](char c, Spacing s) { return TokenTree::punct(c, s, cs); };
  auto ident = [&](std::string_view t) { return TokenTree::ident(t, cs); };
  auto stream = [](std::initializer_list<TokenTree> trees) {
    TokenStream s;
    for (const TokenTree& t : trees) s.push(t);
    return s;
  };
  auto none = [&](TokenStream inner) {
    return TokenTree::group(Delimiter::None, std::move(inner), cs);
  };
  // Some entries match as text though their trees differ. The single literal a b reads the same as
  // two identifiers, and Vec with an invisible group around < T reads the same as Vec<T>. A walk
  // that compared tree by tree would tell them apart and disagree with the printed form.
  std::vector<TokenStream> streams = {
      lexed("T"),
      lexed("Tx"),
      lexed("r#T"),
      lexed("Vec<T>"),
      lexed("Vec < T >"),
      lexed("Vec<T >"),
      lexed("::core::fmt::Debug"),
      lexed("'a"),
      lexed("' a"),
      lexed("&'a T"),
      lexed("[u8; 4]"),
      lexed("[u8 ; 4]"),
      lexed("(T,)"),
      lexed("(T, U)"),
      lexed("\"a b\""),
      lexed("a b"),
      lexed("Box<dyn Error + 'static>"),
      lexed(""),
      lexed("Option<Option<T>>"),
      lexed("Option<Option<T> >"),
      stream({punct(':', Spacing::Joint), ident("T")}),
      stream({punct(':', Spacing::Alone), ident("T")}),
      stream({punct(':', Spacing::Joint), punct(':', Spacing::Alone)}),
      stream({punct(':', Spacing::Alone), punct(':', Spacing::Alone)}),
      stream({punct(':', Spacing::Joint), none(stream({punct(':', Spacing::Alone)}))}),
      stream({ident("Vec"), none(stream({punct('<', Spacing::Alone), ident("T")})),
              punct('>', Spacing::Alone)}),
      stream({none(stream({ident("T")}))}),
      stream({none(stream({}))}),
      stream({TokenTree::literal("a b", cs)}),
      stream({TokenTree::literal("T", cs)}),
  };
  // Enough nesting to leave the walk's inline frames.
  TokenStream deep = lexed("T");
  // Twelve levels alternate between parentheses and invisible groups. Six visible pairs remain in
  // the text, so this has to equal the six-deep (T) pushed after it, whose tree is half as deep.
  for (int i = 0; i < 12; ++i) {
    deep = stream({TokenTree::group(i % 2 ? Delimiter::None : Delimiter::Parenthesis, deep, cs)});
  }
  streams.push_back(deep);
  streams.push_back(lexed("((((((T))))))"));
  // Holds iterators and owns nothing. A temporary stream passed in lasts until the end of the full
  // expression, which is long enough for the comparisons below.
  auto range = [](const TokenStream& s) { return syntax::Tokens{s.begin(), s.end()}; };
  auto key = [](const TokenStream& s) {
    std::string text;
    TextPieces pieces(s.begin(), s.end(), true);
    // An empty piece marks the end of the text, so the loop stops there, and at once for an empty
    // stream.
    for (std::string_view p = pieces.next(); !p.empty(); p = pieces.next()) text += p;
    return text;
  };
  // Spacing never matters: a Joint `>>` and an Alone `> >` close the same
  // type, `::` and `: :` are the same puncts.
  const std::pair<const char*, const char*> same[] = {
      {"Option<Option<T>>", "Option<Option<T> >"},
      {"Vec<Vec<T>>", "Vec < Vec < T > >"},
      {"&&T", "& &T"},
      {"<<T as A>::B as C>::D", "< <T as A>::B as C>::D"},
  };
  for (const auto& [a, b] : same) {
    SCOPED_TRACE(std::string(a) + " | " + b);
    EXPECT_TRUE(text_equal(range(lexed(a)), range(lexed(b))));
    // Equal texts must hash alike, or a hashed lookup would miss a type that was stored under
    // another spacing.
    EXPECT_EQ(text_hash(range(lexed(a))), text_hash(range(lexed(b))));
  }
  // The inner loop covers the full list again, so each pair is tried in both orders and each
  // stream against itself.
  for (const TokenStream& a : streams) {
    for (const TokenStream& b : streams) {
      std::string ta = key(a);
      std::string tb = key(b);
      SCOPED_TRACE(ta + " | " + tb);
      EXPECT_EQ(text_equal(range(a), range(b)), ta == tb);
      // The overload that takes finished text on the right must give the same answer as walking
      // two trees.
      EXPECT_EQ(text_equal(range(a), tb), ta == tb);
      // Hashes are compared just for equal texts; different texts may collide, so nothing is
      // claimed about them.
      if (ta == tb) {
        EXPECT_EQ(text_hash(range(a)), text_hash(range(b)));
      }
    }
  }
}

// Where clauses write a trait bound from the buffer form; comparisons by
// text use the stream form. They must be the same tokens, spacing and spans
// included.
TEST(Generics, TraitPathFormsAreTheSameTokens) {
  for (Trait trait : {Trait::Debug, Trait::Display, Trait::Octal, Trait::LowerHex, Trait::UpperHex,
                      Trait::Pointer, Trait::Binary, Trait::LowerExp, Trait::UpperExp}) {
    TokenBuffer buffer;
    to_tokens(trait, buffer);
    TokenStream written = buffer.to_stream().value();
    TokenStream stream = trait_path(trait);
    // Stops the test on a length mismatch, since the loop below indexes both streams by the same
    // position.
    ASSERT_EQ(written.size(), stream.size());
    for (size_t i = 0; i < stream.size(); ++i) {
      const TokenTree& a = written[i];
      const TokenTree& b = stream[i];
      EXPECT_EQ(a.kind, b.kind) << i;
      EXPECT_EQ(a.text, b.text) << i;
      EXPECT_EQ(a.raw, b.raw) << i;
      // Fields are compared one by one because a comparison by text would hide a difference in
      // spacing or span.
      EXPECT_EQ(a.ch, b.ch) << i;
      EXPECT_EQ(a.spacing, b.spacing) << i;
      EXPECT_EQ(a.span, b.span) << i;
    }
  }
}

// Formatting traits are kept as themselves until written out; they still
// merge by text with the same path given as tokens, also once there are
// enough types for the lookup to be hashed.
TEST(Generics, InferredTraitBoundsMergeWithTheirTokens) {
  auto ident = [](const std::string& name) { return TokenTree::ident(name, Span{}); };
  InferredBounds b;
  // Both forms must land in one list per type. T gets Debug here, drops it again as tokens and as
  // a repeated trait, and keeps Error and Display in the order they came. U starts from tokens and
  // then drops the same trait given as itself.
  b.insert(ident("T"), Trait::Debug);
  b.insert(lexed("T"), lexed("::core::fmt::Debug"));
  b.insert(lexed("T"), lexed("::std::error::Error"));
  b.insert(ident("T"), Trait::Display);
  b.insert(ident("T"), Trait::Debug);
  b.insert(lexed("U"), lexed("::core::fmt::Display"));
  b.insert(ident("U"), Trait::Display);
  std::string expected =
      "where T: ::core::fmt::Debug + ::std::error::Error + ::core::fmt::Display + "
      "::core::fmt::Octal, U: ::core::fmt::Display";
  // Adds twelve more types to T and U, fourteen in all.
  for (int i = 0; i < 12; ++i) {
    b.insert(ident("V" + std::to_string(i)), Trait::Binary);
    expected += ", V" + std::to_string(i) + ": ::core::fmt::Binary";
    // LowerHex is inserted after the loop but expected beside V3's Binary, because bounds are
    // grouped by type and not by time of insertion.
    if (i == 3) expected += " + ::core::fmt::LowerHex";
  }
  b.insert(ident("V3"), Trait::LowerHex);
  b.insert(lexed("V3"), lexed("::core::fmt::Binary"));
  // A late bound on the first type has to find T again among the others, which is why Octal ends
  // T's list in the expected text and not the clause.
  b.insert(ident("T"), Trait::Octal);
  EXPECT_EQ(where_text(b, "struct S<T>;"), testing::canonical(expected));
}

}  // namespace
}  // namespace zarnel

namespace zarnel {
namespace {

TEST(FormatShorthand, UnicodeFieldNames) {
  // The letters ö and ä take two bytes each in UTF-8, so a placeholder reader limited to ASCII
  // would cut größe short after gr and miss the field.
  Model m = build("#[error(\"{größe} {ärger:?}\")] struct S { größe: u8, ärger: u8 }");
  ASSERT_TRUE(m.input);
  const Display& d = *m.s().attrs.display;
  EXPECT_EQ(string_value(d.fmt.text).value(), "{größe} {ärger:?}");
  EXPECT_EQ(testing::text(format_args(d)), ", größe = größe . as_display () , ärger = ärger");
  EXPECT_EQ(bounds_text(d.implied_bounds),
            "0 :: core :: fmt :: Display, 1 :: core :: fmt :: Debug");
}

// `#[error(<args>)] <item>`, with arguments that no text lexes into (they
// hold invisible groups, as macro_rules fragments arrive).
Box<syntax::Declaration> with_error_attribute(TokenStream args, std::string_view item) {
  // The tokens are put together by hand in source order: the hash, then a bracket group holding
  // error and its parenthesised arguments, then the lexed item.
  Span cs = Span::call_site();
  TokenStream inner;
  inner.push(TokenTree::ident("error", cs));
  inner.push(TokenTree::group(Delimiter::Parenthesis, std::move(args), cs));
  TokenStream input;
  input.push(TokenTree::punct('#', Spacing::Alone, cs));
  input.push(TokenTree::group(Delimiter::Bracket, inner, cs));
  input.append(lex_text(item).tokens);
  auto decl = syntax::parse_declaration(input);
  // Comes back empty when the tokens don't parse, so callers assert on the result before they use
  // it.
  if (!decl) return {};
  return std::move(decl.value());
}

// macro_rules hands a `$fmt:literal` fragment over inside an invisible group.
TEST(Attributes, FormatStringInsideAnInvisibleGroup) {
  Span cs = Span::call_site();
  TokenStream literal;
  literal.push(TokenTree::literal("\"from {0}\"", cs));
  TokenStream args;
  // The literal sits one level down, in a group without visible delimiters. It still has to be
  // recognised as the format string, and its {0} has to resolve to the field.
  args.push(TokenTree::group(Delimiter::None, literal, cs));
  auto decl = with_error_attribute(args, "struct S(u8);");
  ASSERT_TRUE(decl);
  auto s = Struct::from_tree(*decl);
  ASSERT_TRUE(s) << s.error().message;
  ASSERT_TRUE(s->attrs.display);
  EXPECT_EQ(string_value(s->attrs.display->fmt.text).value(), "from {field__0}");
}

}  // namespace
}  // namespace zarnel

namespace zarnel {
namespace {

// An invisible group in the format arguments (a `$e:expr` fragment) stays
// one operand: parenthesised where a neighbour binds tighter, untouched
// where nothing can split it. `⟦...⟧` marks the group in these cases and
// `(⟦...⟧)` the parentheses around it.
TEST(Attributes, InvisibleGroupsInFormatArgumentsStayOneOperand) {
  struct Case {
    const char* args;   // `__g` stands for the invisible group
    const char* group;  // its contents
    const char* expected;
  };
  // Without parentheses 1 + 2 in front of * 2 would read as 5 instead of 6. A lone token such as x
  // can't be split and stays bare. So do groups that fill a whole argument or named value, and
  // those in places where parentheses would not be valid: a match pattern, a let statement, a
  // macro path before !, or what follows a dot.
  const Case cases[] = {
      {", __g * 2", "1 + 2", ", ( ⟦ 1 + 2 ⟧ ) * 2"},
      {", -__g", "a + b", ", - ( ⟦ a + b ⟧ )"},
      {", &__g", "dyn A + B", ", & ( ⟦ dyn A + B ⟧ )"},
      {", __g.len()", "a + b", ", ( ⟦ a + b ⟧ ) . len ( )"},
      {", __g.abs()", "-1", ", ( ⟦ - 1 ⟧ ) . abs ( )"},
      {", __g == c", "a || b", ", ( ⟦ a | | b ⟧ ) = = c"},
      {", __g?", "a.b()", ", ( ⟦ a . b ( ) ⟧ ) ?"},
      {", __g as u8", "a + b", ", ( ⟦ a + b ⟧ ) as u8"},
      {", f(__g * 2)", "a + b", ", f ( ( ⟦ a + b ⟧ ) * 2 )"},
      {", <__g>::default()", "Vec<u8>", ", < ( ⟦ Vec < u8 > ⟧ ) > : : default ( )"},
      // Nothing to split: left as it came.
      {", __g", "1 + 2", ", ⟦ 1 + 2 ⟧"},
      {", __g, x", "1 + 2", ", ⟦ 1 + 2 ⟧ , x"},
      {", n = __g", "a + b", ", n = ⟦ a + b ⟧"},
      {", __g * 2", "x", ", ⟦ x ⟧ * 2"},
      {", f(__g)", "a + b", ", f ( ⟦ a + b ⟧ )"},
      {", match x { __g => 1, _ => 2 }", "Some(1) | None",
       ", match x { ⟦ Some ( 1 ) | None ⟧ = > 1 , _ = > 2 }"},
      {", { __g; y }", "let y = 1", ", { ⟦ let y = 1 ⟧ ; y }"},
      {", __g!(x)", "a::m", ", ⟦ a : : m ⟧ ! ( x )"},
      {", x.__g", "0 1", ", x . ⟦ 0 1 ⟧"},
  };
  Span cs = Span::call_site();
  // The lexed arguments with every `__g` replaced by the group.
  auto with_group = [&](auto&& self, const TokenStream& s,
                        const TokenStream& group) -> TokenStream {
    // A lambda can't name itself, so it receives itself as self to go into nested groups; that is
    // how the __g inside f(...) is reached. The inserted group is not searched again.
    TokenStream out;
    for (const TokenTree& t : s) {
      if (t.is_ident() && t.text == "__g") {
        out.push(TokenTree::group(Delimiter::None, group, cs));
      } else if (t.is_group()) {
        out.push(TokenTree::group(t.delimiter, self(self, t.stream, group), cs));
      } else {
        out.push(t);
      }
    }
    return out;
  };
  // Every token and delimiter a word, one space between words.
  auto show = [](auto&& self, const TokenStream& s, std::string& out) -> void {
    // Indexed by the delimiter's numeric value, so both rows must follow the order of the
    // enumerators, with the invisible one last.
    static const char* kOpen[] = {"(", "{", "[", "⟦"};
    static const char* kClose[] = {")", "}", "]", "⟧"};
    for (const TokenTree& t : s) {
      // The output string is shared with the nested calls, so only the very first word goes
      // without a space. An empty group prints as ( ) because the closing delimiter adds its own
      // space.
      if (!out.empty()) out += ' ';
      switch (t.kind) {
        case TokenKind::Ident: out += t.ident_text(); break;
        case TokenKind::Literal: out += t.text; break;
        // One character per punct, so || shows as two separate bars and => as = >.
        case TokenKind::Punct: out.push_back(t.ch); break;
        case TokenKind::Group: {
          const auto d = static_cast<size_t>(t.delimiter);
          out += kOpen[d];
          self(self, t.stream, out);
          out += ' ';
          out += kClose[d];
          break;
        }
      }
    }
  };
  for (const Case& c : cases) {
    TokenStream args;
    // The format string comes first, so each case's arguments start with a comma. It has no
    // placeholder and the struct has no fields, so nothing is added and the output shows just the
    // arguments that were passed in.
    args.push(TokenTree::literal("\"x\"", cs));
    args.append(with_group(with_group, lex_text(c.args).tokens, lex_text(c.group).tokens));
    SCOPED_TRACE(c.args);
    auto decl = with_error_attribute(args, "struct S;");
    ASSERT_TRUE(decl);
    auto s = Struct::from_tree(*decl);
    ASSERT_TRUE(s) << s.error().message;
    std::string got;
    show(show, s->attrs.display->args, got);
    EXPECT_EQ(got, c.expected);
  }
}

}  // namespace
}  // namespace zarnel
