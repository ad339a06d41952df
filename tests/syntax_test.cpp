/*
 * Checks the parser for Rust declarations and types, and the cursor it reads tokens with, by
 * lexing short source strings, parsing them and comparing the result with a table or a
 * hand-written expectation. Expected text passes through the same lexer and printer as the parsed
 * ranges, so it can be written as ordinary Rust instead of in the printer's own spacing. Parsed
 * nodes hold ranges of a token stream, so tests that read a type's tokens keep the stream and the
 * arena in scope beside it. Where a position matters, the source is lexed through a SourceMap,
 * which turns spans back into columns and offsets. Very deep inputs are built and released level
 * by level, so that the limit being met is the parser's.
 */
#include "core/syntax.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/limits.h"
#include "core/literal.h"
#include "text/edition_names.h"
#include "text/lexer.h"
#include "text/printer.h"
#include "text/source_map.h"

namespace zarnel::syntax {
namespace {

// Source for failure messages: deep-nesting inputs are long.
std::string_view brief(std::string_view src) { return src.substr(0, 120); }

// A lexing failure is recorded but does not stop the test, and whatever tokens were produced are
// still returned. An ASSERT could not be used here, because gtest's fatal assertions need a
// function that returns void.
TokenStream lex(std::string_view src) {
  LexResult r = lex_text(src);
  EXPECT_TRUE(r.ok()) << brief(src) << ": " << (r.ok() ? "" : r.error->message);
  return r.tokens;
}

// The printed form of source text, to compare token ranges with.
std::string canon(std::string_view src) { return to_text(lex(src)); }

// Tokens is a half-open pair of pointers into a stream owned elsewhere: `Tokens{p, p + 1}` is the
// single tree at `p`. The range is copied into a stream of its own because the printer takes a
// TokenStream.
std::string text(Tokens t) { return to_text(t.to_stream()); }

// `a # b # c`: each piece printed from source, so expectations stay
// readable Rust while the comparison is on tokens.
std::string canon_pieces(std::string_view expected) {
  // Splits on a `#` with a space on both sides, so the `#` of an attribute such as `#[cfg(x)]` is
  // left alone. For `pub(crate) #  # u8` the first separator is at 10 and the next search starts
  // at 13, where it finds another at once. The pieces are therefore `pub(crate)`, nothing, and
  // `u8`, which is how an unnamed field is written.
  std::string out;
  size_t pos = 0;
  for (;;) {
    size_t sep = expected.find(" # ", pos);
    // On the last piece `sep` is npos, and `sep - pos` is still a huge count that substr clamps to
    // the end of the text. An expectation ending in a separator leaves `pos` equal to the size,
    // which substr accepts and turns into an empty last piece.
    std::string_view piece = expected.substr(pos, sep - pos);
    out += canon(piece);
    if (sep == std::string_view::npos) break;
    out += " # ";
    pos = sep + 3;
  }
  return out;
}

// A failed parse is reported with its message and gives back an empty Box, so callers that go on
// to read the declaration assert on the pointer first. The lexed stream is a temporary that dies
// inside this function, so the declaration must keep alive the tokens its ranges point to.
Box<Declaration> parse_ok(std::string_view src, Edition edition = Edition::Any) {
  auto r = parse_declaration(lex(src), edition);
  EXPECT_TRUE(r.ok()) << brief(src) << ": " << (r.ok() ? "" : r.error().message);
  return r.ok() ? std::move(*r) : Box<Declaration>();
}

// When the source parses after all, the result is an empty string. That cannot equal a non-empty
// expected message, so the caller's comparison fails as well and names the case.
std::string parse_error(std::string_view src, Edition edition = Edition::Any) {
  auto r = parse_declaration(lex(src), edition);
  EXPECT_FALSE(r.ok()) << brief(src);
  return r.ok() ? std::string() : r.error().message;
}

// One field as `vis # name # type`.
std::string render(const Field& f) {
  // A tuple field has no ident, so its name piece is empty: `pub u8` in a tuple struct renders as
  // `pub #  # u8`. The ident's text carries no `r#`, which is why a field written `r#type` is
  // expected as plain `type`.
  return text(f.vis) + " # " + (f.ident ? std::string(f.ident->text) : "") + " # " +
         text(f.ty_tokens);
}

std::vector<std::string> render(const Fields& fs) {
  std::vector<std::string> out;
  for (const Field& f : fs.fields) out.push_back(render(f));
  return out;
}

// The vector is taken by value and rewritten in place, so the caller's table keeps its readable
// text while the comparison gets the printed form.
std::vector<std::string> canon_all(std::vector<std::string> expected) {
  for (auto& e : expected) e = canon_pieces(e);
  return expected;
}

// ---------------------------------------------------------------------------
// Declarations.

struct DeclCase {
  const char* src;
  Declaration::Kind kind;
  // Also decides whether the field group is checked: a Unit struct has no delimiters, while
  // `struct S {}` and `struct S();` have a group with nothing in it and are Named and Unnamed.
  Fields::Kind fields_kind;
  std::vector<std::string> fields;  // `vis # name # type`
};

// Covers where the pieces of a struct may stand: a `where` clause comes before the braces of a
// named struct but after the parentheses of a tuple struct, and a unit struct may have one before
// its `;`.
TEST(Declaration, StructAndUnionShapes) {
  using K = Declaration::Kind;
  using F = Fields::Kind;
  const DeclCase cases[] = {
      {"struct S;", K::Struct, F::Unit, {}},
      {"struct S {}", K::Struct, F::Named, {}},
      {"struct S();", K::Struct, F::Unnamed, {}},
      {"pub struct S { a: u8, pub b: Vec<String>, }",
       K::Struct,
       F::Named,
       {" # a # u8", "pub # b # Vec<String>"}},
      {"struct S(pub(crate) u8, pub(self) &'static str, pub(super) [u8; 4]);",
       K::Struct,
       F::Unnamed,
       {"pub(crate) #  # u8", "pub(self) #  # &'static str", "pub(super) #  # [u8; 4]"}},
      // A parenthesised group after `pub` is a tuple type unless it is a
      // restriction.
      {"struct S(pub (A, B), pub (crate::A), pub(in a::b) C);",
       K::Struct,
       F::Unnamed,
       {"pub #  # (A, B)", "pub #  # (crate::A)", "pub(in a::b) #  # C"}},
      {"struct S { #[doc = \"x\"] #[serde(skip)] r#type: fn(u8) -> u8 }",
       K::Struct,
       F::Named,
       {" # type # fn(u8) -> u8"}},
      {"union U { a: u32, b: f32 }", K::Union, F::Named, {" # a # u32", " # b # f32"}},
      {"pub(crate) union U<T: Copy> where T: Send { a: T }", K::Union, F::Named, {" # a # T"}},
      {"struct S<T>(T) where T: Clone;", K::Struct, F::Unnamed, {" #  # T"}},
      {"struct S<T> where T: Clone;", K::Struct, F::Unit, {}},
      {"struct S<T> where T: Clone { t: T }", K::Struct, F::Named, {" # t # T"}},
  };
  for (const DeclCase& c : cases) {
    SCOPED_TRACE(c.src);
    auto d = parse_ok(c.src);
    // Stops the whole test, not just this case, because the lines below read through the pointer.
    // The remaining checks are EXPECTs, so one wrong case does not hide the others.
    ASSERT_TRUE(d);
    EXPECT_EQ(d->kind, c.kind);
    EXPECT_EQ(d->fields.kind, c.fields_kind);
    EXPECT_EQ(render(d->fields), canon_all(c.fields));
    // The declaration's range has to run from its first token to its last, including the
    // visibility and a closing `;`. A parser that stopped the range at the fields would pass the
    // checks above and fail here.
    EXPECT_EQ(text(d->tokens), canon(c.src));
    if (c.fields_kind != F::Unit) {
      ASSERT_NE(d->fields.group, nullptr);
      EXPECT_TRUE(d->fields.group->is_group());
    }
  }
}

// Checks which tokens each range takes in, using one field with attributes and a visibility and
// one with neither. The `/// doc` comment reaches the parser as a `doc = ...` attribute, so `x`
// has two attributes although one `#[...]` is written on it.
TEST(Declaration, FieldRanges) {
  auto d = parse_ok(
      "#[derive(Debug)] pub struct Point<T> { /// doc\n #[a] pub x: T, y: "
      "Option<Box<T>> }");
  ASSERT_TRUE(d);
  ASSERT_EQ(d->attrs.size(), 1u);
  EXPECT_TRUE(d->attrs[0].path_is("derive"));
  EXPECT_EQ(d->ident->text, "Point");
  EXPECT_EQ(text(d->vis), "pub");
  const Field& x = d->fields.fields[0];
  ASSERT_EQ(x.attrs.size(), 2u);
  EXPECT_TRUE(x.attrs[0].path_is("doc"));
  EXPECT_EQ(x.attrs[0].style, Attribute::Style::NameValue);
  // A field's range opens at the `#` of its first attribute and closes where its type closes, so
  // the comma after `T` is not part of it. The next line compares the end pointers themselves,
  // which equal text alone would not prove.
  EXPECT_EQ(text(x.tokens), text(Tokens{x.attrs[0].tokens.first, x.ty_tokens.last}));
  EXPECT_EQ(x.tokens.last, x.ty_tokens.last);
  const Field& y = d->fields.fields[1];
  EXPECT_EQ(text(y.tokens), canon("y: Option<Box<T>>"));
  ASSERT_TRUE(y.ty && y.ty->is_path());
  // Pointers are compared, not text: the parsed type node and the field's type range must be the
  // same stretch of the same stream, so code may use either one to quote the type.
  EXPECT_EQ(y.ty->tokens.first, y.ty_tokens.first);
  EXPECT_EQ(y.ty->tokens.last, y.ty_tokens.last);
}

struct VariantCase {
  const char* name;
  Fields::Kind kind;
  size_t fields;
  // Empty for a variant without `= ...`; the empty text prints as nothing, which matches an empty
  // discriminant range.
  const char* discriminant;
  const char* tokens;
};

// Puts each kind of variant in one enum. A discriminant can follow a tuple variant as well as a
// unit one, and the comma inside `f(1, 2)` does not end the discriminant of `F`, because it lies
// inside a group and the parser splits on commas at its own level.
TEST(Declaration, EnumVariants) {
  auto d = parse_ok(
      "enum E<T> where T: Copy {\n"
      "  #[error(\"a\")] A,\n"
      "  B(T, u8),\n"
      "  C { x: T },\n"
      "  D = 1 << 2,\n"
      "  E(u8) = { 3 },\n"
      "  pub F = f(1, 2) + X::<u8>::Y,\n"
      "}");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->kind, Declaration::Kind::Enum);
  ASSERT_TRUE(d->generics.where_clause);
  const VariantCase expected[] = {
      {"A", Fields::Kind::Unit, 0, "", "#[error(\"a\")] A"},
      {"B", Fields::Kind::Unnamed, 2, "", "B(T, u8)"},
      {"C", Fields::Kind::Named, 1, "", "C { x: T }"},
      {"D", Fields::Kind::Unit, 0, "1 << 2", "D = 1 << 2"},
      {"E", Fields::Kind::Unnamed, 1, "{ 3 }", "E(u8) = { 3 }"},
      {"F", Fields::Kind::Unit, 0, "f(1, 2) + X::<u8>::Y", "pub F = f(1, 2) + X::<u8>::Y"},
  };
  ASSERT_EQ(d->variants.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    const Variant& v = d->variants[i];
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(v.ident->text, expected[i].name);
    EXPECT_EQ(v.fields.kind, expected[i].kind);
    EXPECT_EQ(v.fields.fields.size(), expected[i].fields);
    EXPECT_EQ(text(v.discriminant), canon(expected[i].discriminant));
    // A variant's range takes in its attributes, any visibility and its discriminant, but not the
    // comma that separates it from the next one: `#[error("a")] A` and `pub F = ...` are both kept
    // whole.
    EXPECT_EQ(text(v.tokens), canon(expected[i].tokens));
  }
  EXPECT_EQ(d->variants[0].attrs.size(), 1u);
  EXPECT_TRUE(parse_ok("enum E {}")->variants.empty());
  // A trailing comma must not produce an empty third variant.
  EXPECT_EQ(parse_ok("enum E { A, B, }")->variants.size(), 2u);
}

TEST(Declaration, Errors) {
  struct Case {
    const char* src;
    const char* message;
  };
  // The end of a group counts as the end of input. In `struct S { a: }` the tokens inside the
  // braces run out after the `:`, so the message starts with `unexpected end of input` even though
  // a `}` follows in the source. When a token is present but wrong, the message is just the
  // expectation, as for `struct S { a u8 }`.
  const Case cases[] = {
      {"fn f() {}", "expected `struct`, `enum` or `union`"},
      {"", "unexpected end of input, expected `struct`, `enum` or `union`"},
      {"struct", "unexpected end of input, expected identifier"},
      {"struct S", "unexpected end of input, expected `where`, `{`, `(` or `;`"},
      {"struct S(u8)", "unexpected end of input, expected `;`"},
      {"struct S {} extra", "unexpected token"},
      {"struct S; struct T;", "unexpected token"},
      {"struct S { a: u8 b: u8 }", "expected `,`"},
      {"struct S { a u8 }", "expected `:`"},
      {"struct S { a: }", "unexpected end of input, expected type"},
      {"struct S { fn: u8 }", "expected identifier"},
      {"struct S<T> where T: Clone", "unexpected end of input, expected `{` or `;`"},
      {"struct S<T> where T Clone {}", "expected `:`"},
      {"struct S<T> where T: A B {}", "expected `,`"},
      {"struct S<T {}", "expected `,` or `>`"},
      {"struct S<1> {}", "expected a lifetime, type or const parameter"},
      {"struct S<const N> {}", "expected `:`"},
      {"struct S<const N: usize => {}", "expected a const default"},
      {"enum E { A = }", "unexpected end of input, expected a discriminant after `=`"},
      {"enum E { A B }", "expected `,`"},
      {"enum E;", "expected `{`"},
      {"union U(u8);", "expected `{`"},
      {"#![inner] struct S;",
       "inner attributes are not allowed here; use an outer attribute `#[...]`"},
      {"struct S { #![inner] a: u8 }",
       "inner attributes are not allowed here; use an outer attribute `#[...]`"},
      {"# struct S;", "expected `[`"},
      {"#[] struct S;", "unexpected end of input, expected identifier"},
      {"#[a b] struct S;", "unexpected token in attribute"},
      {"#[a(b) c] struct S;", "unexpected token in attribute"},
      {"#[a =] struct S;", "unexpected end of input, expected a value after `=`"},
      {"#[a::] struct S;", "unexpected end of input, expected identifier"},
      {"pub(in) struct S;", "unexpected end of input, expected a path after `in`"},
      {"pub(in a b) struct S;", "unexpected token"},
      {"struct S(&A + B);", "ambiguous `+` in a type: use parentheses, as in `&(A + B)`"},
      {"struct S(*u8);", "expected `mut` or `const` in raw pointer type"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_error(c.src), c.message) << c.src;
  }
}

// The reserved-word check sorts by first letter and compares fixed-size
// words: every reserved word must still be refused as a name (and taken
// raw), and words one letter or one case away must still be names and types.
TEST(Declaration, ReservedWords) {
  // Words reserved whatever the edition. `async`, `await`, `dyn`, `try` and `gen` are absent
  // because their answer depends on the edition, and `self`, `Self`, `super` and `crate` are tried
  // separately below because Rust has no raw form of them.
  const char* const reserved[] = {
      "as",      "become", "box",     "break",  "const", "continue", "do",       "else",   "enum",
      "extern",  "false",  "final",   "fn",     "for",   "if",       "impl",     "in",     "let",
      "loop",    "macro",  "match",   "mod",    "move",  "mut",      "override", "priv",   "pub",
      "ref",     "return", "static",  "struct", "trait", "true",     "type",     "typeof", "unsafe",
      "unsized", "use",    "virtual", "where",  "while", "yield",    "abstract",
  };
  for (Edition edition :
       {Edition::Any, Edition::E2015, Edition::E2018, Edition::E2021, Edition::E2024}) {
    for (const char* w : reserved) {
      SCOPED_TRACE(w);
      EXPECT_EQ(parse_error("struct S { " + std::string(w) + ": u8 }", edition),
                "expected identifier");
      // The raw form is used both as a field name and as a type, since the two are read by
      // different parts of the grammar. The result is dropped; the expectation inside parse_ok is
      // the check.
      parse_ok("struct S { r#" + std::string(w) + ": r#" + w + " }", edition);
    }
  }
  // Path keywords and `_` may not name a field either, though some are types.
  for (const char* w : {"self", "Self", "super", "crate", "_"}) {
    SCOPED_TRACE(w);
    EXPECT_EQ(parse_error("struct S { " + std::string(w) + ": u8 }"), "expected identifier");
  }
  // Near misses of several sorts: a word with a letter added (`fork`, `muts`), one cut short
  // (`typeo`, `abstrac`), one in another case (`Fn`, `SELF`), and words Rust treats specially only
  // in some places (`union`, `auto`, `default`). They are read under 2024, the edition here with
  // the most keywords, so a wrong match has the most chances to show.
  const char* const names[] = {
      "selfish",     "SELF",         "supers",    "crates",    "__",      "a",       "_a",
      "ax",          "sa",           "ab",        "Fn",        "Dyn",     "fo",      "fork",
      "boxed",       "Box",          "muts",      "types",     "unsafe_", "union",   "auto",
      "default",     "typeo",        "virtuals",  "overrides", "yieldx",  "abstrac", "raw",
      "macro_rules", "asynchronous", "continues", "gens",      "tryx",    "awaits",  "dyns",
  };
  for (const char* w : names) {
    SCOPED_TRACE(w);
    parse_ok("struct S { " + std::string(w) + ": " + w + " }", Edition::E2024);
  }
}

// The words later editions took: names before them, keywords from them on,
// and names in tokens from a compiler, which has read them by their own
// edition already.
TEST(Declaration, EditionKeywords) {
  struct Case {
    const char* word;
    Edition first;  // the edition that made it a keyword
  };
  const Case cases[] = {
      {"async", Edition::E2018}, {"await", Edition::E2018}, {"dyn", Edition::E2018},
      {"try", Edition::E2018},   {"gen", Edition::E2024},
  };
  for (const Case& c : cases) {
    for (Edition edition :
         {Edition::Any, Edition::E2015, Edition::E2018, Edition::E2021, Edition::E2024}) {
      SCOPED_TRACE(std::string(c.word) + " in " + std::string(edition_name(edition)));
      const std::string w = c.word;
      // As a field, a variant, a type, a generic parameter and a path
      // segment; raw in every edition.
      const std::string named =
          "struct " + w + "<" + w + "> { " + w + ": " + w + "::" + w + "<" + w + "> }";
      const std::string variant = "enum E { " + w + "(u8) }";
      // Any is ruled out before the comparison, so the result does not depend on where Any falls
      // in the order of the enum. For `gen`, 2021 takes the branch that parses and 2024 the one
      // that fails; for `async` the change comes between 2015 and 2018.
      if (edition != Edition::Any && edition >= c.first) {
        // Parsing stops at the first error, so this source is refused at the struct's own name.
        // The enum is a separate source so that the word is also refused as a variant.
        EXPECT_EQ(parse_error(named, edition), "expected identifier");
        EXPECT_EQ(parse_error(variant, edition), "expected identifier");
      } else {
        parse_ok(named, edition);
        parse_ok(variant, edition);
      }
      parse_ok("struct S { r#" + w + ": r#" + w + " }", edition);
    }
  }
}

// `dyn` before 2018 is a keyword only where a trait object can follow,
// as the compiler reads it: `dyn Trait` is an object, `dyn<T>` and
// `dyn::a` are paths. Tokens of unknown edition read `dyn ::a` as an object.
TEST(Types, WeakDyn) {
  struct Case {
    const char* type;
    Edition edition;
    bool object;
  };
  // The same text can change meaning with the edition: `dyn::a::B` is a path in 2015, but an
  // object with the bound `::a::B` in 2018 and for tokens of unknown edition. `dyn<T>` stays a
  // path for unknown editions too, since `<` cannot be taken for a plain bound there.
  const Case cases[] = {
      {"dyn Trait", Edition::E2015, true},
      {"dyn 'a", Edition::E2015, true},
      {"dyn ?Sized", Edition::E2015, true},
      {"dyn (Trait)", Edition::E2015, true},
      {"dyn for<'a> Fn(&'a u8)", Edition::E2015, true},
      {"dyn self::Trait", Edition::E2015, true},
      {"dyn", Edition::E2015, false},
      {"dyn<T>", Edition::E2015, false},
      {"dyn::a::B", Edition::E2015, false},
      {"dyn::a::B", Edition::Any, true},
      {"dyn Trait", Edition::Any, true},
      {"dyn<T>", Edition::Any, false},
      {"dyn", Edition::Any, false},
      {"dyn::a::B", Edition::E2018, true},
  };
  // A macro's `$bound:path` after `dyn` arrives as an invisible group.
  TokenStream bound = lex("Trait");
  // Built by hand because Rust source has no way to write an invisible group. The parser has to
  // accept the group as the start of a bound; otherwise `dyn` would be read as a path in 2015 and
  // the group left over as an unexpected token.
  TokenStream from_macro;
  from_macro.push(TokenTree::ident("dyn", Span::call_site()));
  from_macro.push(TokenTree::group(Delimiter::None, bound, Span::call_site()));
  for (Edition edition : {Edition::Any, Edition::E2015, Edition::E2021}) {
    TypeArena arena;
    auto r = parse_type(from_macro, arena, edition);
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r.value()->kind, Type::Kind::TraitObject);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " in " + std::string(edition_name(c.edition)));
    TypeArena arena;
    // The lexed stream is a temporary that is gone after this statement. What is read later is the
    // node's kind, which lives in the arena, and not its token range.
    auto r = parse_type(lex(c.type), arena, c.edition);
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r.value()->kind == Type::Kind::TraitObject, c.object);
  }
  TypeArena arena;
  // From 2018 on a lone `dyn` can no longer be a type name, so it is an object without bounds and
  // an error. The table above accepts the same text for 2015 and for an unknown edition.
  EXPECT_FALSE(parse_type(lex("dyn"), arena, Edition::E2018).ok());
}

// Error spans with real positions: the message sits on the offending token.
TEST(Declaration, ErrorSpans) {
  struct Case {
    const char* src;
    LineCol start;
    LineCol end;
  };
  // Lines and columns count from 1 and the end is one past the last character: in the first case
  // `b` is character 18, giving 18 to 19. A line of 0 stands for an error at the call site, which
  // has no place in the file.
  const Case cases[] = {
      {"struct S { a: u8 b: u8 }", {1, 18}, {1, 19}},  // at `b`
      {"struct S {} ;", {1, 13}, {1, 14}},             // leftover `;`
      {"struct S(u8)", {0, 0}, {0, 0}},                // end: call site
      {"struct S { a: Vec<u8 }", {1, 22}, {1, 23}},    // end of the group: `}`
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.src);
    SourceMap map;
    uint32_t file = map.add_file("t.rs", c.src);
    LexResult lr = lex_file(map, file);
    ASSERT_TRUE(lr.ok());
    auto r = parse_declaration(lr.tokens);
    ASSERT_FALSE(r.ok());
    const SpanInfo* s = map.info(r.error().start);
    const SpanInfo* e = map.info(r.error().end);
    // Running out of tokens at the top level leaves no token to point at, so both lookups must
    // give null. Inside a group there is still a closing delimiter to blame, as the last case in
    // the table shows.
    if (c.start.line == 0) {
      EXPECT_EQ(s, nullptr);
      EXPECT_EQ(e, nullptr);
      continue;
    }
    ASSERT_TRUE(s && e);
    EXPECT_EQ(s->start.line, c.start.line);
    EXPECT_EQ(s->start.col, c.start.col);
    EXPECT_EQ(e->end.line, c.end.line);
    EXPECT_EQ(e->end.col, c.end.col);
  }
}

// What macro_rules hands over: `$vis:vis`, `$m:meta` and `$t:ty` captures
// arrive as invisible groups.
TEST(Declaration, MacroCaptures) {
  auto invisible = [](std::string_view src) {
    return TokenTree::group(Delimiter::None, lex(src), Span::call_site());
  };
  TokenStream attr_inner;
  attr_inner.push(invisible("error(\"x\")"));
  TokenStream field_list;
  // A `$vis:vis` that matched nothing still arrives as a group, an empty one. The parser must take
  // it as the visibility of `a` and not as the start of the field's name.
  field_list.push(invisible(""));
  field_list.append(lex("a:"));
  field_list.push(invisible("Vec<u8>"));
  field_list.append(lex(","));
  field_list.push(invisible("pub(crate)"));
  field_list.append(lex("b: u8"));
  // The declaration is put together from lexed pieces and hand-made groups, in source order. The
  // result stands for `#[error("x")] pub struct S { a: Vec<u8>, pub(crate) b: u8 }` with the
  // attribute's content, two visibilities and one type captured by a macro.
  TokenStream input = lex("#");
  input.push(TokenTree::group(Delimiter::Bracket, attr_inner, Span::call_site()));
  input.push(invisible("pub"));
  input.append(lex("struct S"));
  input.push(TokenTree::group(Delimiter::Brace, field_list, Span::call_site()));

  auto r = parse_declaration(input);
  ASSERT_TRUE(r.ok()) << r.error().message;
  const Declaration& d = **r;
  ASSERT_EQ(d.attrs.size(), 1u);
  EXPECT_TRUE(d.attrs[0].path_is("error"));
  EXPECT_EQ(d.attrs[0].style, Attribute::Style::List);
  EXPECT_EQ(d.vis.size(), 1u);
  ASSERT_EQ(d.fields.fields.size(), 2u);
  EXPECT_EQ(d.fields.fields[0].ident->text, "a");
  // The range holds the invisible group itself, so its size is 1 even though the group is empty.
  // Code that wants to know whether a field is private cannot rely on the range being empty.
  EXPECT_EQ(d.fields.fields[0].vis.size(), 1u);
  // The captured type keeps a node of its own for the group around it, instead of being replaced
  // by the `Vec<u8>` inside.
  EXPECT_EQ(d.fields.fields[0].ty->kind, Type::Kind::Group);
  EXPECT_EQ(text(d.fields.fields[1].vis), canon("pub(crate)"));

  // In a tuple struct an invisible type is a field, not a visibility.
  TokenStream tuple = lex("struct T");
  TokenStream elems;
  elems.push(invisible("u8"));
  tuple.push(TokenTree::group(Delimiter::Parenthesis, elems, Span::call_site()));
  tuple.append(lex(";"));
  auto t = parse_declaration(tuple);
  ASSERT_TRUE(t.ok()) << t.error().message;
  ASSERT_EQ((*t)->fields.fields.size(), 1u);
  // Position alone cannot settle this case: a tuple field may begin with a visibility or directly
  // with its type. A group holding `u8` must go to the type, or the field would be left with a
  // visibility and no type.
  EXPECT_TRUE((*t)->fields.fields[0].vis.empty());
  EXPECT_EQ((*t)->fields.fields[0].ty->kind, Type::Kind::Group);
}

// ---------------------------------------------------------------------------
// Generics.

// One parameter as `kind # name # bounds # const type # default`.
std::string render(const GenericParam& p) {
  const char* kind = p.kind == GenericParam::Kind::Lifetime ? "lifetime"
                     : p.kind == GenericParam::Kind::Type   ? "type"
                                                            : "const";
  // The name range of a lifetime includes its apostrophe, so this prints `'a`, while the ident's
  // text is `a`. A part the parameter does not have is an empty range and leaves its piece empty:
  // `'b` gives `lifetime # 'b #  #  # `.
  return std::string(kind) + " # " + text(p.name) + " # " + text(p.bounds) + " # " +
         text(p.const_type) + " # " + text(p.default_value);
}

TEST(Generics, Params) {
  auto d = parse_ok(
      "struct S<#[cfg(x)] 'a: 'b + 'c, 'b, T: Bound + 'a + ?Sized + for<'x> "
      "Fn(&'x u8) -> u8, U = Vec<u8>, V: ~const Clone + (Send) + use<'a, T> = "
      "W, const N: usize, const M: u8 = 3, const K: i32 = -1, const L: usize "
      "= { 1 + 2 }>;");
  ASSERT_TRUE(d);
  const std::vector<std::string> expected = canon_all({
      "lifetime # 'a # 'b + 'c #  # ",
      "lifetime # 'b #  #  # ",
      "type # T # Bound + 'a + ?Sized + for<'x> Fn(&'x u8) -> u8 #  # ",
      "type # U #  #  # Vec<u8>",
      "type # V # ~const Clone + (Send) + use<'a, T> #  # W",
      "const # N #  # usize # ",
      "const # M #  # u8 # 3",
      "const # K #  # i32 # -1",
      "const # L #  # usize # { 1 + 2 }",
  });
  std::vector<std::string> got;
  for (const GenericParam& p : d->generics.params) got.push_back(render(p));
  EXPECT_EQ(got, expected);
  const auto& ps = d->generics.params;
  EXPECT_EQ(text(ps[0].attrs), canon("#[cfg(x)]"));
  EXPECT_EQ(ps[0].ident->text, "a");
  // Each parameter keeps the comma that follows it. The last one has null because this list is
  // written without a trailing comma, so the pointer also tells whether the source had one.
  for (size_t i = 0; i + 1 < ps.size(); ++i) EXPECT_NE(ps[i].comma, nullptr);
  EXPECT_EQ(ps.back().comma, nullptr);
  EXPECT_TRUE(d->generics.has_type_param());
  EXPECT_FALSE(parse_ok("struct S<'a, const N: u8>;")->generics.has_type_param());
}

TEST(Generics, ClosingAngles) {
  // `>>` is two closing puncts; each closes one level.
  auto d = parse_ok("struct S<T = Vec<Vec<u8>>>(T);");
  ASSERT_TRUE(d);
  ASSERT_EQ(d->generics.params.size(), 1u);
  EXPECT_EQ(text(d->generics.params[0].default_value), canon("Vec<Vec<u8>>"));
  auto e = parse_ok("struct S<F: Fn() -> u8>(F);");
  ASSERT_TRUE(e);
  EXPECT_EQ(text(e->generics.params[0].bounds), canon("Fn() -> u8"));
}

struct GenericsOutput {
  const char* src;
  // For `impl<...>`: attributes and bounds stay and defaults go, since Rust does not allow
  // defaults there. `T: Clone = u8` becomes `T: Clone`, and an empty bound list as in `U:` loses
  // its colon.
  const char* impl_generics;
  // For the type's own arguments: names alone, so `const N: usize = 3` becomes `N`. Bounds, const
  // types, defaults and attributes are all dropped.
  const char* ty_generics;
  const char* where_clause;
  // The predicates without `where`, closed by a comma so that more can be added straight after
  // them. A comma already in the source is not doubled, and with no predicates there is no comma
  // either.
  const char* predicates_with_comma;
};

// A list with nothing in it must vanish instead of leaving `<>` or a bare `where` behind, as the
// `S<>` and `S<T> where {}` cases check. A trailing comma in the parameter list is carried through
// to both outputs.
TEST(Generics, SplitForImpl) {
  const GenericsOutput cases[] = {
      {"struct Foo<'a, T: Clone = u8> where T: Send {}", "<'a, T: Clone>", "<'a, T>",
       "where T: Send", "T: Send,"},
      {"struct S;", "", "", "", ""},
      {"struct S<>;", "", "", "", ""},
      {"struct S<T> where {}", "<T>", "<T>", "", ""},
      {"struct S<'a: 'b, 'b, T: ?Sized + 'a, const N: usize = 3,>(T) where "
       "T: Debug, for<'x> &'x T: Into<u8>,;",
       "<'a: 'b, 'b, T: ?Sized + 'a, const N: usize,>", "<'a, 'b, T, N,>",
       "where T: Debug, for<'x> &'x T: Into<u8>,", "T: Debug, for<'x> &'x T: Into<u8>,"},
      {"struct S<T: Default = (), #[cfg(a)] U:> where 'a: 'b + 'c, Vec<T>: "
       "Clone, <T as Tr>::X: Y, T: {}",
       "<T: Default, #[cfg(a)] U>", "<T, U>",
       "where 'a: 'b + 'c, Vec<T>: Clone, <T as Tr>::X: Y, T:",
       "'a: 'b + 'c, Vec<T>: Clone, <T as Tr>::X: Y, T: ,"},
  };
  for (const GenericsOutput& c : cases) {
    SCOPED_TRACE(c.src);
    auto d = parse_ok(c.src);
    ASSERT_TRUE(d);
    TokenStream impl, ty, wh, preds;
    d->generics.impl_generics(impl);
    d->generics.ty_generics(ty);
    d->generics.where_clause_tokens(wh);
    d->generics.where_predicates_with_comma(preds);
    EXPECT_EQ(to_text(impl), canon(c.impl_generics));
    EXPECT_EQ(to_text(ty), canon(c.ty_generics));
    EXPECT_EQ(to_text(wh), canon(c.where_clause));
    EXPECT_EQ(to_text(preds), canon(c.predicates_with_comma));
  }
}

TEST(Generics, WherePredicates) {
  auto d = parse_ok(
      "struct S<T, F> where T: A + B, T:, for<'a> F: Fn(&'a T), 'a: 'b + 'c, "
      "Vec<T>: Clone, <T as Tr>::X: Y<Z = u8> { f: F }");
  ASSERT_TRUE(d);
  const auto& w = *d->generics.where_clause;
  std::vector<std::string> got;
  // The separating comma is kept beside the predicate and not in its range, so `T:` with no bounds
  // prints as just those two tokens.
  for (const WherePredicate& p : w.predicates) got.push_back(text(p.tokens));
  EXPECT_EQ(got, canon_all({"T: A + B", "T:", "for<'a> F: Fn(&'a T)", "'a: 'b + 'c",
                            "Vec<T>: Clone", "<T as Tr>::X: Y<Z = u8>"}));
  for (size_t i = 0; i + 1 < w.predicates.size(); ++i) {
    EXPECT_NE(w.predicates[i].comma, nullptr);
  }
  EXPECT_EQ(w.predicates.back().comma, nullptr);
  EXPECT_TRUE(w.where_token->is_keyword("where"));
}

// ---------------------------------------------------------------------------
// Types.

std::string describe(const Type* t);

// Writes a path in a short form that drops what the table does not compare: parenthesised
// arguments become `(..)` and a const argument becomes `const`. `C<T, 'a, 3, N = 3>` gives
// `C<T,'a,const,N=const>`. Names come from ident_text, which keeps the `r#` of a raw one.
std::string describe(const Path& p) {
  std::string out = p.leading_colon ? "::" : "";
  for (size_t i = 0; i < p.segments.size(); ++i) {
    const PathSegment& s = p.segments[i];
    if (i) out += "::";
    out += s.ident->ident_text();
    if (s.args_kind == PathSegment::Args::Paren) out += "(..)";
    if (s.args_kind != PathSegment::Args::Angle) continue;
    out += "<";
    for (size_t j = 0; j < s.args.size(); ++j) {
      const GenericArgument& a = s.args[j];
      if (j) out += ",";
      // The associated item's name is the first token of the argument.
      std::string name = a.tokens.first->is_ident() ? std::string(a.tokens.first->text) : "";
      switch (a.kind) {
        case GenericArgument::Kind::Lifetime: out += "'" + std::string(a.lifetime->text); break;
        case GenericArgument::Kind::Type: out += describe(a.type); break;
        case GenericArgument::Kind::Const: out += "const"; break;
        case GenericArgument::Kind::AssocType: out += name + "=" + describe(a.type); break;
        case GenericArgument::Kind::AssocConst: out += name + "=const"; break;
        case GenericArgument::Kind::Constraint: out += name + ":bounds"; break;
      }
    }
    out += ">";
  }
  return out;
}

// A compact structural description, independent of the printer.
std::string describe(const Type* t) {
  if (!t) return "null";
  switch (t->kind) {
    case Type::Kind::Path:
      // A qualified path stores the trait's segments and the ones after `>` in one list, with the
      // self type apart. `<T as Trait>::X` is written `<T>Trait::X`, and `<T>::X`, which names no
      // trait, is written `<T>X`.
      if (t->qself) return "<" + describe(t->qself) + ">" + describe(t->path);
      return describe(t->path);
    case Type::Kind::Reference:
      // `mut` is not shown, so `&'a mut T` and `&'a T` describe alike. The comparison of the
      // printed tokens in the grammar test is what covers it.
      return "&" + (t->lifetime ? "'" + std::string(t->lifetime->text) + " " : "") +
             describe(t->elem);
    case Type::Kind::Ptr: return "ptr(" + describe(t->elem) + ")";
    case Type::Kind::Slice: return "slice(" + describe(t->elem) + ")";
    case Type::Kind::Array: return "array(" + describe(t->elem) + ")";
    case Type::Kind::Tuple: return "tuple";
    case Type::Kind::Never: return "never";
    case Type::Kind::Infer: return "infer";
    case Type::Kind::BareFn: return "fn";
    case Type::Kind::TraitObject: return "dyn";
    case Type::Kind::ImplTrait: return "impl";
    case Type::Kind::Macro: return "macro " + describe(t->path);
    case Type::Kind::Paren: return "paren(" + describe(t->elem) + ")";
    case Type::Kind::Group: return "group(" + describe(t->elem) + ")";
  }
  return "?";
}

struct TypeCase {
  const char* src;
  const char* described;
};

// Checks the tree and the tokens separately: describe shows how the source was understood, and the
// printed range shows that the root node covers the source from end to end. Pairs such as `(T)`
// and `(A,)` differ by a comma alone, yet one is a parenthesised type and the other a tuple.
TEST(Type, Grammar) {
  const TypeCase cases[] = {
      {"u8", "u8"},
      {"::std::vec::Vec<T>", "::std::vec::Vec<T>"},
      {"a::b::C<T, 'a, 3, {N}, -1, true, Item = T, Item<'a> = T, N = 3, "
       "M = -1, K = {1}, Item: Bound + 'a>",
       "a::b::C<T,'a,const,const,const,const,Item=T,Item=T,N=const,M=const,"
       "K=const,Item:bounds>"},
      {"Vec::<u8>", "Vec<u8>"},
      {"a::<u8>::B<'a>", "a<u8>::B<'a>"},
      {"Self", "Self"},
      {"crate::A", "crate::A"},
      {"super::super::A", "super::super::A"},
      {"self::A", "self::A"},
      {"r#dyn", "r#dyn"},
      {"<T as Trait>::X", "<T>Trait::X"},
      {"<T as a::Trait<U>>::X::Y", "<T>a::Trait<U>::X::Y"},
      {"<T>::X", "<T>X"},
      {"<Vec<T> as ::Tr>::X", "<Vec<T>>::Tr::X"},
      {"&'a mut T", "&'a T"},
      {"&&T", "&&T"},
      {"&[u8]", "&slice(u8)"},
      {"*const T", "ptr(T)"},
      {"*mut *const T", "ptr(ptr(T))"},
      {"[T]", "slice(T)"},
      {"[T; N * 2]", "array(T)"},
      {"[[u8; 4]; 4]", "array(array(u8))"},
      {"()", "tuple"},
      {"(A,)", "tuple"},
      {"(A, B, C,)", "tuple"},
      {"(T)", "paren(T)"},
      {"((T))", "paren(paren(T))"},
      {"(dyn A + Send)", "paren(dyn)"},
      {"&(dyn A + Send)", "&paren(dyn)"},
      {"!", "never"},
      {"_", "infer"},
      {"Vec<_>", "Vec<infer>"},
      {"fn()", "fn"},
      {"fn(u8) -> !", "fn"},
      {"for<'a> unsafe extern \"C\" fn(a: &'a A, _: B, ...) -> R", "fn"},
      {"extern fn(#[attr] x: u8)", "fn"},
      {"unsafe fn(a::B) -> ()", "fn"},
      {"dyn A + B + 'a", "dyn"},
      {"dyn for<'a> Fn(&'a u8) -> &'a u8 + Send", "dyn"},
      {"dyn ?Sized", "dyn"},
      {"impl A + use<'a, T>", "impl"},
      {"impl Iterator<Item = u8> + '_", "impl"},
      {"Box<dyn Fn(A, B) -> C + Send + 'static>", "Box<dyn>"},
      {"Fn(A, B) -> C", "Fn(..)"},
      {"A + Send", "dyn"},
      {"for<'a> Fn(&'a u8)", "dyn"},
      {"(Trait) + Send", "dyn"},
      {"m!(x y z)", "macro m"},
      {"a::m![1, 2]", "macro a::m"},
      {"m! { } ", "macro m"},
      {"Option<fn() -> u8>", "Option<fn>"},
      {"HashMap<K, V, S>", "HashMap<K,V,S>"},
      {"Pin<&'a mut (dyn Future<Output = T> + Send + 'a)>", "Pin<&'a paren(dyn)>"},
      // A path may start with `::` wherever a path may start.
      {"dyn ::std::error::Error", "dyn"},
      {"Box<dyn ::std::error::Error + ::core::marker::Send>", "Box<dyn>"},
      {"dyn 'static + ::a::B", "dyn"},
      {"dyn ?::core::marker::Sized", "dyn"},
      {"dyn for<'a> ::core::ops::Fn(&'a u8) + Send", "dyn"},
      {"dyn (::a::B) + Send", "dyn"},
      {"dyn ::a::Iter<Item = ::b::C>", "dyn"},
      {"impl ::a::B + ::c::D", "impl"},
      {"impl for<'a> ::a::B<'a>", "impl"},
      {"&dyn ::a::B", "&dyn"},
      {"&'a mut ::a::B", "&'a ::a::B"},
      {"&&::a::B", "&&::a::B"},
      {"*const ::a::B", "ptr(::a::B)"},
      {"(dyn ::a::B + Send)", "paren(dyn)"},
      {"(::a::B) + Send", "dyn"},
      {"(::a::B)", "paren(::a::B)"},
      {"[::a::B; 2]", "array(::a::B)"},
      {"(::a::B, ::c::D)", "tuple"},
      {"<::a::B as ::c::D>::E", "<::a::B>::c::D::E"},
      {"<dyn ::a::B as ::c::D>::E", "<dyn>::c::D::E"},
      {"<::a::B>::E", "<::a::B>E"},
      {"::a::B + ::c::D", "dyn"},
      {"for<'a> ::a::B<'a>", "dyn"},
      {"fn(::a::B) -> ::c::D", "fn"},
      {"::a::B<::c::D, dyn ::e::F>", "::a::B<::c::D,dyn>"},
  };
  for (const TypeCase& c : cases) {
    SCOPED_TRACE(c.src);
    // Kept in a named variable because the node's range points into the stream and is printed at
    // the end of the case.
    TokenStream tokens = lex(c.src);
    TypeArena arena;
    auto r = parse_type(tokens, arena);
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(describe(*r), c.described);
    EXPECT_EQ(text((*r)->tokens), canon(c.src));
  }
}

TEST(Type, PathPieces) {
  TokenStream tokens = lex("<Vec<T> as a::Tr<'a>>::X<u8>");
  TypeArena arena;
  auto r = parse_type(tokens, arena);
  ASSERT_TRUE(r.ok());
  const Type& t = **r;
  ASSERT_TRUE(t.qself);
  EXPECT_EQ(text(t.qself->tokens), canon("Vec<T>"));
  // The segments on both sides of the closing `>` form one list: `a` and `Tr<'a>` from the trait,
  // then `X<u8>`. The self type `Vec<T>` is not among them.
  ASSERT_EQ(t.path.segments.size(), 3u);
  EXPECT_EQ(text(t.path.segments[1].tokens), canon("Tr<'a>"));
  EXPECT_EQ(text(t.path.segments[2].tokens), canon("X<u8>"));
  EXPECT_EQ(t.path.segments[1].args[0].lifetime->text, "a");
  EXPECT_EQ(t.path.get_ident(), nullptr);

  TokenStream simple = lex("Foo");
  auto s = parse_type(simple, arena);
  ASSERT_TRUE(s.ok());
  ASSERT_NE((*s)->path.get_ident(), nullptr);
  EXPECT_EQ((*s)->path.get_ident()->text, "Foo");
  // get_ident answers for a path that is one bare name. Each of these breaks that in its own way:
  // an argument list, even an empty one, a leading `::`, and a second segment.
  for (const char* src : {"Foo<>", "::Foo", "a::Foo"}) {
    TokenStream ts = lex(src);
    auto p = parse_type(ts, arena);
    ASSERT_TRUE(p.ok()) << src;
    EXPECT_EQ((*p)->path.get_ident(), nullptr) << src;
  }

  // Segments and argument lists interrupted by nested ones keep their order.
  TokenStream nested = lex("a::B<c::D<E>, F>::G<H, I<J, K>, L>");
  auto n = parse_type(nested, arena);
  ASSERT_TRUE(n.ok());
  const Path& p = (*n)->path;
  ASSERT_EQ(p.segments.size(), 3u);
  EXPECT_EQ(text(p.segments[0].tokens), canon("a"));
  EXPECT_EQ(text(p.segments[1].tokens), canon("B<c::D<E>, F>"));
  EXPECT_EQ(text(p.segments[2].tokens), canon("G<H, I<J, K>, L>"));
  ASSERT_EQ(p.segments[1].args.size(), 2u);
  const Path& cd = p.segments[1].args[0].type->path;
  ASSERT_EQ(cd.segments.size(), 2u);
  EXPECT_EQ(text(cd.segments[1].tokens), canon("D<E>"));
  const Slice<GenericArgument>& g = p.segments[2].args;
  ASSERT_EQ(g.size(), 3u);
  EXPECT_EQ(text(g[0].tokens), canon("H"));
  EXPECT_EQ(text(g[1].tokens), canon("I<J, K>"));
  EXPECT_EQ(text(g[2].tokens), canon("L"));
  EXPECT_EQ(g[1].type->path.segments[0].args.size(), 2u);

  TokenStream fn_sugar = lex("Fn(A) -> B");
  auto f = parse_type(fn_sugar, arena);
  ASSERT_TRUE(f.ok());
  // The return type belongs to the segment: `Fn(A) -> B` is one segment whose range runs through
  // `B`.
  EXPECT_EQ((*f)->path.segments[0].args_kind, PathSegment::Args::Paren);
  EXPECT_EQ(text((*f)->path.segments[0].tokens), canon("Fn(A) -> B"));
}

// Nodes stay where they were made while the arena grows past its inline
// nodes and through several chunks, and indexing finds each one.
TEST(Type, ArenaKeepsNodesInPlace) {
  TypeArena arena;
  std::vector<const Type*> made;
  for (size_t i = 0; i < 100; ++i) {
    Type& t = arena.make();
    EXPECT_EQ(t.kind, Type::Kind::Path);
    EXPECT_EQ(t.elem, nullptr);
    // Links each node to the one made before it. Should a node be moved or overwritten while the
    // arena grows, either its address or its link would no longer match in the loop below.
    t.elem = made.empty() ? nullptr : made.back();
    made.push_back(&t);
  }
  ASSERT_EQ(arena.size(), made.size());
  for (size_t i = 0; i < made.size(); ++i) {
    EXPECT_EQ(&arena[i], made[i]) << i;
    EXPECT_EQ(arena[i].elem, i == 0 ? nullptr : made[i - 1]) << i;
  }
}

// Slices filled by turns, as a path's segments are around the paths in their
// arguments, each keep their own nodes in order: past the inline nodes,
// across chunks, and longer than a chunk.
TEST(Type, PoolSlicesGrowByTurns) {
  struct Node {
    // Marks a node that has not been written to. The helper below expects it on each append, so a
    // slot handed out twice, or one with stale contents, is noticed at once.
    int value = -1;
  };
  Pool<Node, 4> pool;
  Slice<Node> a, b, c;
  std::vector<int> want_a, want_b, want_c;
  auto add = [&](Slice<Node>& s, std::vector<int>& want, int v) {
    Node& n = pool.append(s);
    EXPECT_EQ(n.value, -1);
    n.value = v;
    want.push_back(v);
  };
  auto values = [](const Slice<Node>& s) {
    std::vector<int> out;
    for (const Node& n : s) out.push_back(n.value);
    return out;
  };
  // At 0 the order is a, b, a. At 7 `a` is extended twice with nothing in between, as 7 is not a
  // multiple of 3. By the end `a` holds 300 + 43 values and `b` holds 100. The offsets 1000 and
  // 2000 show where a stray value came from.
  for (int i = 0; i < 300; ++i) {
    add(a, want_a, i);
    if (i % 3 == 0) add(b, want_b, 1000 + i);  // interrupts `a`
    if (i % 7 == 0) add(a, want_a, 2000 + i);  // grows `a` in place
  }
  for (int i = 0; i < 500; ++i) add(c, want_c, i);  // one long slice
  EXPECT_EQ(values(a), want_a);
  EXPECT_EQ(values(b), want_b);
  EXPECT_EQ(values(c), want_c);
  EXPECT_EQ(a.front().value, want_a.front());
  EXPECT_EQ(a.back().value, want_a.back());
  // The sixth append to `b` happens at 15, so this is 1015. It checks that indexing agrees with
  // iteration in a slice that was interrupted while growing.
  EXPECT_EQ(b[5].value, want_b[5]);
}

// A None-delimited group is what the compiler sends for a `$t:ty` capture.
TEST(Type, InvisibleGroup) {
  TokenStream tokens;
  tokens.push(TokenTree::ident("Vec", Span::call_site()));
  tokens.push(TokenTree::punct('<', Spacing::Alone, Span::call_site()));
  tokens.push(TokenTree::group(Delimiter::None, lex("&'a str"), Span::call_site()));
  tokens.push(TokenTree::punct('>', Spacing::Alone, Span::call_site()));
  TypeArena arena;
  auto r = parse_type(tokens, arena);
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(describe(*r), "Vec<group(&'a str)>");

  // An invisible group must hold exactly one type. The outer stream is a single tree and looks
  // complete, so the second `u8` is noticed only if the parser checks the end of the group's own
  // content.
  TokenStream bad;
  bad.push(TokenTree::group(Delimiter::None, lex("u8 u8"), Span::call_site()));
  auto e = parse_type(bad, arena);
  ASSERT_FALSE(e.ok());
  EXPECT_EQ(e.error().message, "unexpected token");
}

TEST(Type, Errors) {
  struct Case {
    const char* src;
    const char* message;
  };
  const Case cases[] = {
      {"", "unexpected end of input, expected type"},
      {"3", "expected type"},
      {"{ u8 }", "expected type"},
      {"struct", "expected type"},
      {"Vec<u8", "unexpected end of input, expected `,` or `>`"},
      {"Vec<u8 u8>", "expected `,` or `>`"},
      {"(A B)", "expected `,` or `)`"},
      {"[u8; ]", "unexpected end of input, expected array length"},
      {"[u8 4]", "expected `;` or `]`"},
      {"<T>", "unexpected end of input, expected `::`"},
      {"<T as Tr", "unexpected end of input, expected `>`"},
      {"dyn", "unexpected end of input, expected at least one bound after `dyn`"},
      {"impl", "unexpected end of input, expected at least one bound after `impl`"},
      {"extern \"C\" u8", "expected `fn`"},
      {"fn(..., u8)", "`...` must be the last parameter"},
      {"m!", "unexpected end of input, expected `(`, `[` or `{` after `!`"},
      {"a::", "unexpected end of input, expected identifier"},
      {"u8 u8", "unexpected token"},
      {"&dyn A + B", "ambiguous `+` in a type: use parentheses, as in `&(A + B)`"},
      {"*const A + B", "ambiguous `+` in a type: use parentheses, as in `*const (A + B)`"},
      {"~Foo", "expected type"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.src);
    TokenStream tokens = lex(c.src);
    TypeArena arena;
    // As a current crate has them: a lone `dyn` names a type before 2018.
    auto r = parse_type(tokens, arena, Edition::E2021);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, c.message);
  }
}

// ---------------------------------------------------------------------------
// Nesting limits: deep input is an error, never a stack overflow.

std::string repeat(std::string_view s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Groups nested `n` deep around `leaf`, built directly: the lexer has its own
// nesting limit, and tokens may come from elsewhere.
TokenStream nest(Delimiter d, size_t n, TokenStream leaf) {
  // Each round wraps what exists so far in one more group, from the inside out: two rounds of
  // parentheses around `T` give `((T))`. With `n` of 0 the leaf comes back unchanged.
  TokenStream s = std::move(leaf);
  for (size_t i = 0; i < n; ++i) {
    TokenStream outer;
    outer.push(TokenTree::group(d, std::move(s), Span::call_site()));
    s = std::move(outer);
  }
  return s;
}

// Takes a deep stream apart level by level, so that dropping it does not
// itself recurse 10,000 deep. The stream must be the only owner of its trees.
void dismantle(TokenStream s) {
  std::vector<TokenStream> pending;
  pending.push_back(std::move(s));
  while (!pending.empty()) {
    TokenStream cur = std::move(pending.back());
    pending.pop_back();
    for (const TokenTree& t : cur) {
      // The handle queued here keeps the inner stream alive when `cur` is released at the end of
      // the round, so each release frees one level of groups. With another owner elsewhere,
      // nothing would be freed here and that owner's release would recurse through the full depth.
      if (t.is_group()) pending.push_back(t.stream);
    }
  }
}

TEST(Nesting, DeepTypesFail) {
  const std::string too_deep = "type nested deeper than " + std::to_string(kMaxDepth) + " levels";
  const size_t n = 10000;
  std::vector<TokenStream> inputs;
  // This and the next three inputs are flat: angle brackets, `&`, `*` and `->` are puncts and not
  // groups, so the lexer sees no nesting at all. The inputs after them are nested groups and have
  // to be built by hand.
  inputs.push_back(lex(repeat("Box<", n) + "T" + repeat(">", n)));
  inputs.push_back(lex(repeat("&", n) + "T"));
  inputs.push_back(lex(repeat("*const ", n) + "T"));
  inputs.push_back(lex(repeat("fn() -> ", n) + "T"));
  inputs.push_back(nest(Delimiter::Parenthesis, n, lex("T")));
  inputs.push_back(nest(Delimiter::Bracket, n, lex("T")));
  inputs.push_back(nest(Delimiter::None, n, lex("T")));
  for (const TokenStream& in : inputs) {
    TypeArena arena;
    auto r = parse_type(in, arena);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, too_deep);
  }
  for (TokenStream& in : inputs) dismantle(std::move(in));

  // The same inside a declaration, also where an invisible group could be
  // a visibility.
  EXPECT_EQ(parse_error("struct S { a: " + repeat("Vec<", n) + "u8" + repeat(">", n) + " }"),
            too_deep);
  // A leading invisible group in a tuple field might be a visibility, so the parser has to look
  // into it before it can read a type. That look must also cope with the depth, and the error must
  // be the same as for a type.
  TokenStream tuple = lex("struct S");
  tuple.push(TokenTree::group(Delimiter::Parenthesis, nest(Delimiter::None, n, lex("u8")),
                              Span::call_site()));
  tuple.append(lex(";"));
  auto r = parse_declaration(tuple);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, too_deep);
  dismantle(std::move(tuple));
}

TEST(Nesting, DeepBoundsFail) {
  const std::string suffix = " nested deeper than " + std::to_string(kMaxDepth) + " levels";
  TokenStream decl = lex("struct S<T:");
  // One group around 9999 more makes 10,000 levels of parentheses around the bound. The message
  // names a bound here and not a type, because parenthesised bounds are counted on their own path
  // through the grammar.
  decl.push(TokenTree::group(Delimiter::Parenthesis,
                             nest(Delimiter::Parenthesis, 9999, lex("Clone")), Span::call_site()));
  decl.append(lex("> (T);"));
  auto r = parse_declaration(decl);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "bound" + suffix);
  dismantle(std::move(decl));

  // Types and bounds alternating: whichever limit is met first reports.
  const size_t n = 5000;
  auto mixed = parse_declaration(
      lex("struct S(" + repeat("Box<dyn Tr<", n) + "u8" + repeat(">>", n) + ");"));
  ASSERT_FALSE(mixed.ok());
  // Only the common ending is checked, since the message may begin with either `type` or `bound`.
  EXPECT_NE(mixed.error().message.find(suffix), std::string::npos) << mixed.error().message;
}

TEST(Nesting, ReasonableDepthParses) {
  const size_t n = 200;
  auto d = parse_ok("struct S { a: " + repeat("Option<&", n) + "u8" + repeat(">", n) + " }");
  ASSERT_TRUE(d);
  // Each `Option<&` makes two nodes, a path and a reference, and `u8` makes one more: 2 * 200 + 1
  // = 401. The declaration's arena holds the types found at each depth, not just the outermost.
  EXPECT_EQ(d->types.size(), 2 * n + 1);
}

// ---------------------------------------------------------------------------
// Attributes.

const Attribute& only_attr(const Declaration& d) {
  // Returns a reference into the declaration, which must outlive it. A wrong count is recorded but
  // not fatal, so the caller must pass a declaration with at least one attribute.
  EXPECT_EQ(d.attrs.size(), 1u);
  return d.attrs[0];
}

TEST(Attribute, Styles) {
  struct Case {
    const char* src;
    Attribute::Style style;
    const char* path;
    const char* payload;  // list group or value
  };
  const Case cases[] = {
      {"#[error] struct S;", Attribute::Style::Path, "error", ""},
      {"#[::a::b] struct S;", Attribute::Style::Path, "::a::b", ""},
      {"#[error(\"x {}\", a)] struct S;", Attribute::Style::List, "error", "(\"x {}\", a)"},
      {"#[a::b[1]] struct S;", Attribute::Style::List, "a::b", "[1]"},
      {"#[a{ x }] struct S;", Attribute::Style::List, "a", "{ x }"},
      {"#[doc = \"text\"] struct S;", Attribute::Style::NameValue, "doc", "\"text\""},
      {"#[a = b + c] struct S;", Attribute::Style::NameValue, "a", "b + c"},
      {"#[unsafe(no_mangle)] struct S;", Attribute::Style::List, "unsafe", "(no_mangle)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.src);
    auto d = parse_ok(c.src);
    ASSERT_TRUE(d);
    const Attribute& a = only_attr(*d);
    EXPECT_EQ(a.style, c.style);
    EXPECT_EQ(text(a.path), canon(c.path));
    // An attribute is two trees at its own level, the `#` and the bracket group. Its path,
    // argument list and value therefore lie in the group's stream and not in this range.
    EXPECT_EQ(a.tokens.size(), 2u);
    EXPECT_TRUE(a.tokens.first->is_punct('#'));
    if (c.style == Attribute::Style::List) {
      EXPECT_EQ(text(Tokens{a.list, a.list + 1}), canon(c.payload));
    } else if (c.style == Attribute::Style::NameValue) {
      EXPECT_TRUE(a.eq->is_punct('='));
      EXPECT_EQ(text(a.value), canon(c.payload));
    }
  }
  auto d = parse_ok("#[error] #[r#error] #[a::error] struct S;");
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->attrs[0].path_is("error"));
  // Matching by name refuses the raw spelling, yet path_ident still returns it, because `r#error`
  // is a single identifier. For `a::error` there is no such identifier and both answers are
  // negative.
  EXPECT_FALSE(d->attrs[1].path_is("error"));  // raw
  EXPECT_NE(d->attrs[1].path_ident(), nullptr);
  EXPECT_FALSE(d->attrs[2].path_is("error"));
  EXPECT_EQ(d->attrs[2].path_ident(), nullptr);
}

TEST(Attribute, Arguments) {
  auto d = parse_ok("#[error(\"{}\", x)] struct S;");
  ASSERT_TRUE(d);
  auto args = only_attr(*d).args();
  ASSERT_TRUE(args.ok());
  Cursor c = *args;
  auto lit = c.parse_str_literal();
  ASSERT_TRUE(lit.ok());
  EXPECT_EQ((*lit)->text, "\"{}\"");
  ASSERT_TRUE(c.parse_punct(',').ok());
  ASSERT_TRUE(c.parse_ident().ok());
  // expect_end returns an error or nothing, so no value means the cursor has read all the
  // arguments. The failed read on the next line is made from that same position.
  EXPECT_FALSE(c.expect_end().has_value());
  EXPECT_EQ(c.parse_ident().error().message, "unexpected end of input, expected identifier");
  EXPECT_EQ(only_attr(*d).require_path_only()->message, "unexpected token in attribute");
  EXPECT_FALSE(only_attr(*parse_ok("#[error] struct S;")).require_path_only().has_value());
}

// The four attribute errors and where they point.
TEST(Attribute, ErrorPlacement) {
  struct Case {
    const char* src;
    bool args;  // args() rather than require_path_only()
    const char* message;
    // For `#[error(x)]` the blame falls on the opening parenthesis alone, column 8 to 9, and not
    // on the whole list. For `#[a::error]` it covers the path, which starts at 3 and ends before
    // 11.
    uint32_t start_col, end_col;  // columns of the start span's start and the
                                  // end span's end
  };
  const Case cases[] = {
      {"#[error(x)] struct S;", false, "unexpected token in attribute", 8, 9},
      {"#[error = 1] struct S;", false, "unexpected token in attribute", 9, 10},
      {"#[a::error] struct S;", true, "expected attribute arguments in parentheses: #[error(...)]",
       3, 11},
      {"#[error = 1] struct S;", true, "expected parentheses: #[error(...)]", 9, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.src);
    SourceMap map;
    uint32_t file = map.add_file("t.rs", c.src);
    LexResult lr = lex_file(map, file);
    ASSERT_TRUE(lr.ok());
    auto d = parse_declaration(lr.tokens);
    ASSERT_TRUE(d.ok());
    const Attribute& a = only_attr(**d);
    Error e = c.args ? a.args().error() : *a.require_path_only();
    EXPECT_EQ(e.message, c.message);
    const SpanInfo* s = map.info(e.start);
    const SpanInfo* t = map.info(e.end);
    ASSERT_TRUE(s && t);
    EXPECT_EQ(s->start.col, c.start_col);
    EXPECT_EQ(t->end.col, c.end_col);
  }
  // The argument cursor ends at the list's closing delimiter.
  SourceMap map;
  uint32_t file = map.add_file("t.rs", "#[error(a b)] struct S;");
  LexResult lr = lex_file(map, file);
  auto d = parse_declaration(lr.tokens);
  ASSERT_TRUE(d.ok());
  Cursor c = *only_attr(**d).args();
  c.next();
  c.next();
  // Both arguments have been read, so the cursor stands at the end of the list and error adds the
  // end-of-input wording itself. The span falls on the `)`: the `(` is at column 8, `a` at 9, `b`
  // at 11 and the `)` at 12.
  Error e = c.error("expected more");
  EXPECT_EQ(e.message, "unexpected end of input, expected more");
  ASSERT_TRUE(map.info(e.start));
  EXPECT_EQ(map.info(e.start)->start.col, 12u);
}

// ---------------------------------------------------------------------------
// Cursor.

TEST(Cursor, ReadsAndErrors) {
  TokenStream s = lex("a 'b' \"s\" r#\"raw\"#x (g) struct");
  Cursor c(s);
  // A failed read must leave the cursor where it was. These three fail on `a`, and parse_ident
  // then still finds it; the failed brace group further down is followed in the same way by a
  // successful read of the parentheses.
  EXPECT_EQ(c.parse_punct(',').error().message, "expected `,`");
  EXPECT_EQ(c.parse_keyword("fn").error().message, "expected `fn`");
  EXPECT_EQ(c.parse_str_literal().error().message, "expected string literal");
  ASSERT_TRUE(c.parse_ident().ok());
  EXPECT_EQ(c.parse_str_literal().error().message, "expected string literal");
  c.next();  // the char literal
  ASSERT_TRUE(c.parse_str_literal().ok());
  ASSERT_TRUE(c.parse_str_literal().ok());  // raw, with a suffix
  EXPECT_EQ(c.parse_group(Delimiter::Brace).error().message, "expected `{`");
  auto g = c.parse_group(Delimiter::Parenthesis);
  ASSERT_TRUE(g.ok());
  EXPECT_TRUE(g->peek_ident());
  EXPECT_EQ(c.expect_end()->message, "unexpected token");
  ASSERT_TRUE(c.parse_ident().ok());  // keywords are identifiers here
  EXPECT_FALSE(c.expect_end().has_value());
  EXPECT_EQ(c.parse_str_literal().error().message,
            "unexpected end of input, expected string literal");
  // error_at_next uses the message as given, without the end-of-input wording that the other reads
  // add at this same position.
  EXPECT_EQ(c.error_at_next("plain").message, "plain");
  EXPECT_EQ(c.parse_tree().error().message, "unexpected end of input, expected token");
}

// A plain `"..."` is taken without the full literal check; whatever the text,
// the answer must be the one that check gives.
TEST(Cursor, StringLiteralsAgreeWithTheFullCheck) {
  const char* const texts[] = {
      "\"plain message {0}\"",
      "\"\"",
      "\"\\n escaped\"",
      "\"bad \\q escape\"",
      "\"\\\"",
      "\"a\"b\"",
      "\"a\"suffix",
      "\"a\"3",
      "\"cr \r alone\"",
      "\"crlf \r\n ends\"",
      "\"line\nbreak\"",
      "\"\xc3\xbcnicode\"",
      "r\"raw\"",
      "r#\"raw \" hash\"#",
      "b\"bytes\"",
      "c\"c string\"",
      "'c'",
      "\"",
      "\"unterminated",
      "1",
      "x\"\"",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    TokenStream s;
    // The token is made straight from the text, so the parser also meets spellings the lexer would
    // not hand over as one literal, such as an unterminated string or `"a"b"`.
    s.push(TokenTree::literal(text, Span::call_site()));
    Cursor c(s);
    EXPECT_EQ(c.parse_str_literal().ok(), is_string_literal(s[0]));
  }
}

TEST(Cursor, ForkAndSince) {
  TokenStream s = lex("a b c");
  Cursor c(s);
  // Copying a cursor gives an independent position over the same tokens, so reading ahead on the
  // copy does not disturb the original. The original moves only when advance_to is called with the
  // copy.
  Cursor fork = c;
  fork.next();
  fork.next();
  EXPECT_EQ(c.position(), s.begin());
  c.advance_to(fork);
  EXPECT_EQ(text(c.since(s.begin())), canon("a b"));
  EXPECT_EQ(text(c.rest()), canon("c"));
}

// ---------------------------------------------------------------------------
// Round trip: every node's tokens are the user's own tokens, spans included.

void expect_source(const SourceMap& map, std::string_view src, Tokens t, const char* what) {
  if (t.empty()) return;
  const SpanInfo* a = map.info(t.first_span());
  const SpanInfo* b = map.info(t.last_span());
  // Returns from this helper alone; the calling test goes on with its next node.
  ASSERT_TRUE(a && b) << what;
  // The offsets cut out the source from the first token's start to the last token's end. That
  // slice is lexed and printed again, so comments aside, a range with a token too many, a token
  // missing or a wrong span gives different text.
  std::string_view slice = src.substr(a->lo, b->hi - a->lo);
  EXPECT_EQ(text(t), canon(slice)) << what << ": " << slice;
}

TEST(RoundTrip, NodesPrintTheirSource) {
  const std::string src =
      "/// Docs\n#[derive(Error)]\npub(crate) enum E<'a, T: Clone + 'a, "
      "const N: usize = 3>\nwhere\n    T: Send,\n{\n    #[error(\"x\")]\n    "
      "A { a: &'a [T; N], b: <T as Tr>::X },\n    B(Box<dyn Fn(T) -> u8 + "
      "Send>, fn(u8) -> !),\n    C = 1 << 2,\n}\n";
  SourceMap map;
  uint32_t file = map.add_file("t.rs", src);
  LexResult lr = lex_file(map, file);
  ASSERT_TRUE(lr.ok());
  auto r = parse_declaration(lr.tokens);
  ASSERT_TRUE(r.ok()) << r.error().message;
  const Declaration& d = **r;
  expect_source(map, src, d.tokens, "declaration");
  for (const Attribute& a : d.attrs) expect_source(map, src, a.tokens, "attr");
  for (const GenericParam& p : d.generics.params) {
    expect_source(map, src, p.tokens, "param");
  }
  for (const WherePredicate& p : d.generics.where_clause->predicates) {
    expect_source(map, src, p.tokens, "predicate");
  }
  for (const Variant& v : d.variants) {
    expect_source(map, src, v.tokens, "variant");
    // Two of the three variants have no discriminant. Their ranges are empty, have no spans to
    // look up, and are skipped by the helper.
    expect_source(map, src, v.discriminant, "discriminant");
    for (const Field& f : v.fields.fields) {
      expect_source(map, src, f.tokens, "field");
      expect_source(map, src, f.ty_tokens, "field type");
    }
  }
  size_t checked = 0;
  for (size_t i = 0; i < d.types.size(); ++i) {
    const Type& t = d.types[i];
    expect_source(map, src, t.tokens, "type");
    if (t.is_path()) expect_source(map, src, t.path.tokens, "path");
    ++checked;
  }
  // Guards against the loop passing because it had nothing to visit.
  EXPECT_GT(checked, 10u);
}

// ---------------------------------------------------------------------------
// Compile errors.

// At the spans it blames, resolving at the call site, where `::core` is the
// crate in every edition.
TEST(CompileError, Tokens) {
  Error e = Error::spanning(Span{3}, Span{7}, "bad \"thing\"");
  TokenStream out = e.to_compile_error();
  EXPECT_EQ(to_text(out), canon("::core::compile_error! { \"bad \\\"thing\\\"\" }"));
  // `::core::compile_error!` is seven trees, as each `::` is two puncts, and the brace group is
  // the eighth. In each `::` the first colon is Joint and the second Alone, which is what makes
  // the pair read as one path separator.
  ASSERT_EQ(out.size(), 8u);
  // The path and the `!` carry the start of the blamed range, and the group with its message
  // carries the end, so the two spans of the error survive as the first and last tokens of the
  // output.
  for (size_t i = 0; i < 7; ++i) EXPECT_EQ(out[i].span, Span{3}.resolved_at_call_site()) << i;
  EXPECT_EQ(out[0].spacing, Spacing::Joint);
  EXPECT_EQ(out[1].spacing, Spacing::Alone);
  EXPECT_EQ(out[3].spacing, Spacing::Joint);
  EXPECT_EQ(out[4].spacing, Spacing::Alone);
  EXPECT_EQ(out[6].spacing, Spacing::Alone);
  const TokenTree& g = out[7];
  EXPECT_TRUE(g.is_group(Delimiter::Brace));
  EXPECT_EQ(g.span, Span{7}.resolved_at_call_site());
  EXPECT_EQ(g.open, Span{7}.resolved_at_call_site());
  EXPECT_EQ(g.close, Span{7}.resolved_at_call_site());
  ASSERT_EQ(g.stream.size(), 1u);
  EXPECT_EQ(g.stream[0].span, Span{7}.resolved_at_call_site());
  // place gives back the plain span, so marking a token to resolve at the call site does not lose
  // where it points.
  EXPECT_EQ(g.stream[0].span.place(), Span{7});

  TokenStream appended = lex("x");
  e.append_compile_error(appended);
  // The one token already there plus the eight of the error: appending must not replace what the
  // stream held.
  EXPECT_EQ(appended.size(), 9u);
}

}  // namespace
}  // namespace zarnel::syntax
