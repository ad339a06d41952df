// Whole expansions compared token for token with the impls written out by
// hand (punct spacing aside; tests/expand checks the exact token text).
#include <gtest/gtest.h>

#include "src/expand.h"
#include "src/lib.h"
#include "tests/support.h"

namespace zarnel {
namespace {

// Runs one input through parse and derive and gives the text in the form that loose produces. When
// there is no declaration to derive from, it returns a marker holding the reason instead of
// dereferencing decl, so the comparison in the test fails with the parse message in its output.
std::string expand(std::string_view source) {
  auto parsed = testing::parse(source);
  // A parse error is preferred when there is one. Otherwise the input never got as far as the
  // parser, and the lexer's message is shown.
  if (!parsed->decl) {
    return "<parse error: " +
           (parsed->parse_error ? parsed->parse_error->message : parsed->lex_error) + ">";
  }
  // The expected text goes through the same loose call in the test, so both sides are normalised
  // alike before they are compared.
  return testing::loose(derive(*parsed->decl).to_stream().value());
}

// One row of the table. An input is the item as the derive sees it, with its error attributes but
// without a derive attribute.
struct Case {
  // Used as the scoped trace, so a failing row is reported by this text; keep it distinct from the
  // other rows.
  const char* name;
  const char* input;
  // Passed through loose before comparing, so the indentation and line breaks of the raw strings
  // below are free. The order of the tokens is not.
  const char* expected;
};

// In the rows that succeed, the Error impl comes first, then Display, then From. A struct without
// a message gets no Display impl, while an enum without variants gets one with an empty match.
// After an error the compile_error comes first and placeholder impls with unreachable bodies
// follow. Bounds depend on the use of a parameter: a source field of type T needs T: Error +
// 'static because it is returned as a dyn Error, while a transparent T needs only Error because
// its own source is asked.
const Case kCases[] = {
    {"unit struct without attributes", "struct Foo;",
     "#[automatically_derived] #[allow(unused_qualifications)] impl ::zarnel::__private::Error for "
     "Foo {}"},
    {"unit struct with a message", "#[error(\"failed\")] struct Foo;",
     R"(#[automatically_derived] #[allow(unused_qualifications)] impl ::zarnel::__private::Error for Foo {}
        #[automatically_derived] #[allow(unused_qualifications)] impl ::core::fmt::Display for Foo {
          #[allow(clippy::used_underscore_binding)]
          fn fmt(&self, __formatter: &mut ::core::fmt::Formatter) -> ::core::fmt::Result {
            #[allow(unused_variables, deprecated)] let Self {} = self;
            __formatter.write_str("failed")
          }
        })"},
    {"the road of one declaration",
     "#[error(\"read {path}: {source}\")] pub struct ReadError { path: String, "
     "#[source] source: io::Error }",
     R"(#[automatically_derived] #[allow(unused_qualifications)] impl ::zarnel::__private::Error for ReadError {
          fn source(&self) -> ::core::option::Option<&(dyn ::zarnel::__private::Error + 'static)> {
            use ::zarnel::__private::AsDynError as _;
            ::core::option::Option::Some(self.source.as_dyn_error())
          }
        }
        #[automatically_derived] #[allow(unused_qualifications)] impl ::core::fmt::Display for ReadError {
          #[allow(clippy::used_underscore_binding)]
          fn fmt(&self, __formatter: &mut ::core::fmt::Formatter) -> ::core::fmt::Result {
            use ::zarnel::__private::AsDisplay as _;
            #[allow(unused_variables, deprecated)] let Self { path, source } = self;
            ::core::write!(__formatter, "read {path}: {source}",
                           path = path.as_display(), source = source.as_display())
          }
        })"},
    {"generic source", "#[error(\"failed\")] struct Foo<T> { #[source] cause: T }",
     R"(#[automatically_derived] #[allow(unused_qualifications)] impl<T> ::zarnel::__private::Error for Foo<T>
          where T: ::zarnel::__private::Error + 'static, Self: ::core::fmt::Debug + ::core::fmt::Display {
          fn source(&self) -> ::core::option::Option<&(dyn ::zarnel::__private::Error + 'static)> {
            use ::zarnel::__private::AsDynError as _;
            ::core::option::Option::Some(self.cause.as_dyn_error())
          }
        }
        #[automatically_derived] #[allow(unused_qualifications)] impl<T> ::core::fmt::Display for Foo<T> {
          #[allow(clippy::used_underscore_binding)]
          fn fmt(&self, __formatter: &mut ::core::fmt::Formatter) -> ::core::fmt::Result {
            #[allow(unused_variables, deprecated)] let Self { cause } = self;
            __formatter.write_str("failed")
          }
        })"},
    {"transparent generic struct", "#[error(transparent)] struct Foo<T>(T);",
     R"(#[automatically_derived] #[allow(unused_qualifications)] impl<T> ::zarnel::__private::Error for Foo<T>
          where T: ::zarnel::__private::Error, Self: ::core::fmt::Debug + ::core::fmt::Display {
          fn source(&self) -> ::core::option::Option<&(dyn ::zarnel::__private::Error + 'static)> {
            use ::zarnel::__private::AsDynError as _;
            ::zarnel::__private::Error::source(self.0.as_dyn_error())
          }
        }
        #[automatically_derived] #[allow(unused_qualifications)] impl<T> ::core::fmt::Display for Foo<T>
          where T: ::core::fmt::Display {
          #[allow(clippy::used_underscore_binding)]
          fn fmt(&self, __formatter: &mut ::core::fmt::Formatter) -> ::core::fmt::Result {
            ::core::fmt::Display::fmt(&self.0, __formatter)
          }
        })"},
    {"from with an optional source and a backtrace",
     "#[error(\"io\")] struct Foo { #[from] cause: Option<io::Error>, "
     "#[backtrace] backtrace: Option<Backtrace> }",
     R"(#[automatically_derived] #[allow(unused_qualifications)] impl ::zarnel::__private::Error for Foo {
          fn source(&self) -> ::core::option::Option<&(dyn ::zarnel::__private::Error + 'static)> {
            use ::zarnel::__private::AsDynError as _;
            ::core::option::Option::Some(self.cause.as_ref()?.as_dyn_error())
          }
          ::zarnel::__private::provide! { self, request, {
            use ::zarnel::__private::ZarnelProvide as _;
            if let ::core::option::Option::Some(source) = &self.cause {
              source.zarnel_provide(request);
            }
            if let ::core::option::Option::Some(backtrace) = &self.backtrace {
              ::zarnel::__private::provide_ref::<::std::backtrace::Backtrace>(request, backtrace);
            }
          } }
        }
        #[automatically_derived] #[allow(unused_qualifications)] impl ::core::fmt::Display for Foo {
          #[allow(clippy::used_underscore_binding)]
          fn fmt(&self, __formatter: &mut ::core::fmt::Formatter) -> ::core::fmt::Result {
            #[allow(unused_variables, deprecated)] let Self { cause, backtrace } = self;
            __formatter.write_str("io")
          }
        }
        #[automatically_derived] #[allow(unused_qualifications)] impl ::core::convert::From<io::Error> for Foo {
          #[allow(deprecated)] fn from(source: io::Error) -> Self {
            Foo { cause: ::core::option::Option::Some(source),
                  backtrace: ::core::option::Option::Some(::std::backtrace::Backtrace::capture()), }
          }
        })"},
    {"tuple from", "#[error(\"io\")] struct Foo(#[from] io::Error);",
     R"(#[automatically_derived] #[allow(unused_qualifications)] impl ::zarnel::__private::Error for Foo {
          fn source(&self) -> ::core::option::Option<&(dyn ::zarnel::__private::Error + 'static)> {
            use ::zarnel::__private::AsDynError as _;
            ::core::option::Option::Some(self.0.as_dyn_error())
          }
        }
        #[automatically_derived] #[allow(unused_qualifications)] impl ::core::fmt::Display for Foo {
          #[allow(clippy::used_underscore_binding)]
          fn fmt(&self, __formatter: &mut ::core::fmt::Formatter) -> ::core::fmt::Result {
            #[allow(unused_variables, deprecated)] let Self (_0) = self;
            __formatter.write_str("io")
          }
        }
        #[automatically_derived] #[allow(unused_qualifications)] impl ::core::convert::From<io::Error> for Foo {
          #[allow(deprecated)] fn from(source: io::Error) -> Self { Foo { 0: source, } }
        })"},
    {"enum without variants", "enum Foo {}",
     R"(#[automatically_derived] #[allow(unused_qualifications)] impl ::zarnel::__private::Error for Foo {}
        #[automatically_derived] #[allow(unused_qualifications)] impl ::core::fmt::Display for Foo {
          fn fmt(&self, __formatter: &mut ::core::fmt::Formatter) -> ::core::fmt::Result {
            #[allow(unused_variables, deprecated, clippy::used_underscore_binding)]
            match *self {}
          }
        })"},
    {"enum with from, transparent and backtrace variants",
     "enum Foo<T> { #[error(\"io\")] Io(#[from] io::Error), #[error(transparent)] "
     "Other(T), #[error(\"{source}\")] V { source: E, backtrace: Backtrace }, "
     "#[error(\"empty\")] Empty }",
     R"(#[automatically_derived] #[allow(unused_qualifications)] impl<T> ::zarnel::__private::Error for Foo<T>
          where T: ::zarnel::__private::Error, Self: ::core::fmt::Debug + ::core::fmt::Display {
          fn source(&self) -> ::core::option::Option<&(dyn ::zarnel::__private::Error + 'static)> {
            use ::zarnel::__private::AsDynError as _;
            #[allow(deprecated)] match self {
              Foo::Io {0: source, ..} => ::core::option::Option::Some(source.as_dyn_error()),
              Foo::Other {0: transparent} => ::zarnel::__private::Error::source(transparent.as_dyn_error()),
              Foo::V {source: source, ..} => ::core::option::Option::Some(source.as_dyn_error()),
              Foo::Empty {..} => ::core::option::Option::None,
            }
          }
          ::zarnel::__private::provide! { self, request, {
            #[allow(deprecated)] match self {
              Foo::Io {..} => {}
              Foo::Other {..} => {}
              Foo::V { backtrace: backtrace, source: source, .. } => {
                use ::zarnel::__private::ZarnelProvide as _;
                source.zarnel_provide(request);
                ::zarnel::__private::provide_ref::<::std::backtrace::Backtrace>(request, backtrace);
              }
              Foo::Empty {..} => {}
            }
          } }
        }
        #[automatically_derived] #[allow(unused_qualifications)] impl<T> ::core::fmt::Display for Foo<T>
          where T: ::core::fmt::Display {
          fn fmt(&self, __formatter: &mut ::core::fmt::Formatter) -> ::core::fmt::Result {
            use ::zarnel::__private::AsDisplay as _;
            #[allow(unused_variables, deprecated, clippy::used_underscore_binding)]
            match self {
              Foo::Io(_0) => __formatter.write_str("io"),
              Foo::Other(_0) => ::core::fmt::Display::fmt(_0, __formatter),
              Foo::V { source, backtrace } =>
                ::core::write!(__formatter, "{source}", source = source.as_display()),
              Foo::Empty {} => __formatter.write_str("empty"),
            }
          }
        }
        #[automatically_derived] #[allow(unused_qualifications)] impl<T> ::core::convert::From<io::Error> for Foo<T> {
          #[allow(deprecated)] fn from(source: io::Error) -> Self { Foo::Io { 0: source, } }
        })"},
    {"placeholder impls after an error",
     "#[error(\"x\")] #[from] struct Foo<'a, T: Clone = u8> where T: Send { a: &'a T }",
     R"(::core::compile_error! { "not expected here; the #[from] attribute belongs on a specific field" }
        #[automatically_derived] #[allow(unused_qualifications)] impl<'a, T: Clone> ::zarnel::__private::Error for Foo<'a, T>
          where T: Send, for<'workaround> Foo<'a, T>: ::core::fmt::Debug, {}
        #[automatically_derived] #[allow(unused_qualifications)] impl<'a, T: Clone> ::core::fmt::Display for Foo<'a, T>
          where T: Send {
          fn fmt(&self, __formatter: &mut ::core::fmt::Formatter) -> ::core::fmt::Result {
            ::core::unreachable!()
          }
        })"},
    {"placeholder From impls after an error: one per type that names no parameter",
     "enum E<'a, T> where T: Send { #[error(\"a\")] A(#[from] io::Error), "
     "#[error(\"b\")] B(#[from] io :: Error), #[error(\"c\")] C(#[from] Option<&'a str>), "
     "D(#[from] Vec<T>), #[error(\"e\")] F(#[from] Box<E<'a, u8>>), "
     "#[error(\"g\")] G(#[from] Box<Self>), #[error(\"h\")] H(#[from] fmt::Error) }",
     R"(::core::compile_error! { "non-static lifetimes are not allowed in the source of an error, because std::error::Error requires the source is dyn Error + 'static" }
        #[automatically_derived] #[allow(unused_qualifications)] impl<'a, T> ::zarnel::__private::Error for E<'a, T>
          where T: Send, for<'workaround> E<'a, T>: ::core::fmt::Debug, {}
        #[automatically_derived] #[allow(unused_qualifications)] impl<'a, T> ::core::fmt::Display for E<'a, T>
          where T: Send {
          fn fmt(&self, __formatter: &mut ::core::fmt::Formatter) -> ::core::fmt::Result {
            ::core::unreachable!()
          }
        }
        #[automatically_derived] #[allow(unused_qualifications)]
        impl<'a, T> ::core::convert::From<io::Error> for E<'a, T> where T: Send {
          fn from(_: io::Error) -> Self { ::core::unreachable!() }
        }
        #[automatically_derived] #[allow(unused_qualifications)]
        impl<'a, T> ::core::convert::From<&'a str> for E<'a, T> where T: Send {
          fn from(_: &'a str) -> Self { ::core::unreachable!() }
        }
        #[automatically_derived] #[allow(unused_qualifications)]
        impl<'a, T> ::core::convert::From<fmt::Error> for E<'a, T> where T: Send {
          fn from(_: fmt::Error) -> Self { ::core::unreachable!() }
        })"},
    {"placeholder From impl for the one #[from] type, which names a parameter",
     "#[error(\"w\")] struct Wrapped<E: Debug> where E: Send { #[from] inner: Option<E>, extra: u8 "
     "}",
     R"(::core::compile_error! { "deriving From requires no fields other than source and backtrace" }
        #[automatically_derived] #[allow(unused_qualifications)] impl<E: Debug> ::zarnel::__private::Error for Wrapped<E>
          where E: Send, for<'workaround> Wrapped<E>: ::core::fmt::Debug, {}
        #[automatically_derived] #[allow(unused_qualifications)] impl<E: Debug> ::core::fmt::Display for Wrapped<E>
          where E: Send {
          fn fmt(&self, __formatter: &mut ::core::fmt::Formatter) -> ::core::fmt::Result {
            ::core::unreachable!()
          }
        }
        #[automatically_derived] #[allow(unused_qualifications)]
        impl<E: Debug> ::core::convert::From<E> for Wrapped<E> where E: Send {
          fn from(_: E) -> Self { ::core::unreachable!() }
        })"},
    {"no placeholder From impls for two #[from] types that name parameters",
     "enum E<T, U> { #[error(\"a\")] A(#[from] T), #[error(\"b\")] B(#[from] Box<U>), C }",
     R"(::core::compile_error! { "missing #[error(\"...\")] display attribute" }
        #[automatically_derived] #[allow(unused_qualifications)] impl<T, U> ::zarnel::__private::Error for E<T, U>
          where for<'workaround> E<T, U>: ::core::fmt::Debug, {}
        #[automatically_derived] #[allow(unused_qualifications)] impl<T, U> ::core::fmt::Display for E<T, U> {
          fn fmt(&self, __formatter: &mut ::core::fmt::Formatter) -> ::core::fmt::Result {
            ::core::unreachable!()
          }
        })"},
    {"placeholder impls for a union", "union U { a: u8 }",
     R"(::core::compile_error! { "union as errors are not supported" }
        #[automatically_derived] #[allow(unused_qualifications)] impl ::zarnel::__private::Error for U
          where for<'workaround> U: ::core::fmt::Debug, {}
        #[automatically_derived] #[allow(unused_qualifications)] impl ::core::fmt::Display for U {
          fn fmt(&self, __formatter: &mut ::core::fmt::Formatter) -> ::core::fmt::Result {
            ::core::unreachable!()
          }
        })"},
};

// Uses EXPECT rather than ASSERT, so one failing row does not hide the results of the rows after
// it.
TEST(Expand, MatchesTheImplsWrittenByHand) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(expand(c.input), testing::loose(c.expected));
  }
}

// Every token of an expansion that resolves names elsewhere than where it
// stands, as `text@offset~offset` (byte offsets into the source; `cs` for
// the call site, a group as its delimiters, a literal as `lit`).
std::string resolved_elsewhere(std::string_view source, Options options = {}) {
  // The spans in the expansion are looked up in this parse's source map further down, so the
  // expansion and the map have to come from the same parse.
  auto parsed = testing::parse(source);
  if (!parsed->decl) return "<parse error>";
  std::string out;
  // A lambda cannot name itself, so it takes itself as its first parameter to recurse. The walk is
  // in source order of the expansion, and a group is listed before its contents; the expected
  // strings in the tests rely on that order.
  auto walk = [&](auto& self, const TokenStream& stream) -> void {
    for (const TokenTree& t : stream) {
      // Resolving at the call site is asked for on its own, next to resolves_elsewhere, and either
      // one is enough to list the token. It also decides what is printed after the tilde.
      const bool at_call_site = t.span.resolves_at_call_site();
      if (at_call_site || t.resolves_elsewhere()) {
        // Either lookup can give null, for a span that has no place in the source; such a place is
        // printed as a question mark instead of being dereferenced.
        const SpanInfo* at = parsed->map.info(t.span);
        const SpanInfo* resolved = parsed->map.info(t.resolution());
        if (!out.empty()) out += ' ';
        // The identifier text is the last branch, reached only after punctuation, groups and
        // literals have been ruled out. A literal is printed as a fixed word, so a test on a
        // message does not have to repeat it.
        out += t.is_punct()     ? std::string(1, t.ch)
               : t.is_group()   ? std::string("{}")
               : t.is_literal() ? std::string("lit")
                                : t.ident_text();
        // The call site is tested before the resolved position, so a token that resolves there
        // prints cs even if its resolution also has an offset in the map.
        out += "@" + (at ? std::to_string(at->lo) : "?") + "~" +
               (at_call_site ? std::string("cs")
                : resolved   ? std::to_string(resolved->lo)
                             : std::string("?"));
      }
      // Done for groups that were not listed as well, since a token inside can resolve elsewhere
      // when the delimiters around it do not.
      if (t.is_group()) self(self, t.stream);
    }
  };
  // The walk is handed to itself to start the recursion. Calling value() here assumes that
  // printing the expansion succeeded.
  walk(walk, derive(*parsed->decl, options).to_stream().value());
  return out;
}

// Each path of an expansion that starts with `::` at a user's token, as
// `X name@offset`, X telling where its colons are: `~cs` at a user's token
// resolving at the call site, `@N` at a user's token (then the path reads as
// the user's edition has it).
std::string user_path_roots(std::string_view source, Options options = {}) {
  // As in resolved_elsewhere, a source that does not parse gives a marker text. The tests compare
  // with exact strings, so they fail on it without a separate assertion.
  auto parsed = testing::parse(source);
  if (!parsed->decl) return "<parse error>";
  std::string out;
  // Turns a span into the byte offset where it starts, or cs when the map knows no place for it.
  const auto offset = [&](Span span) {
    const SpanInfo* at = parsed->map.info(span);
    return at ? std::to_string(at->lo) : std::string("cs");
  };
  auto walk = [&](auto& self, const TokenStream& stream) -> void {
    // Indexed access is needed because a path root is recognised from the two tokens after the
    // current one and up to two before it.
    const TokenTree* t = stream.begin();
    for (size_t i = 0; i < stream.size(); ++i) {
      // Has to come before the test below, whose continue would otherwise skip the contents of a
      // group, as a group is not a colon.
      if (t[i].is_group()) self(self, t[i].stream);
      // Looks for two colons and an identifier. The bound is written as an addition because size()
      // is unsigned and subtracting 2 would wrap for a stream of 0 or 1 tokens; being first, it
      // also keeps the two look-ahead reads in range. Colons whose span is the plain call site are
      // passed over, as they do not stand at a user's token.
      if (i + 2 >= stream.size() || !t[i].is_punct(':') || !t[i + 1].is_punct(':') ||
          !t[i + 2].is_ident() || t[i].span == Span::call_site()) {
        continue;
      }
      // After a name or generic arguments, `::` joins segments.
      if (i > 0) {
        // Tells a leading `::` from one that joins segments. In `::core::fmt` the first pair has
        // no name before it and counts as a root, while the second pair follows `core` and is
        // skipped.
        const TokenTree& before = t[i - 1];
        // The `>` of `->` or `=>` does not close generic arguments, so a path after it is a root.
        // In `-> ::core::fmt::Result` the token two back is a `-` joined to the `>`, which makes
        // this true; in `Vec<T>::new` it is `T`, so the `::` there joins segments. The check on i
        // keeps the look-back in range.
        const bool arrow = i > 1 && (t[i - 2].is_punct('-') || t[i - 2].is_punct('=')) &&
                           t[i - 2].spacing == Spacing::Joint;
        // Self and self are named separately because they can head a path too, as in `Self::X`,
        // and the colons after them must not be taken for a root.
        if ((before.is_ident() && (syntax::is_name_ident(&before, Edition::E2021) ||
                                   before.is_keyword("Self") || before.is_keyword("self"))) ||
            (before.is_punct('>') && !arrow) || before.is_punct(':')) {
          continue;
        }
      }
      // The result describes only the first colon's span, so the next line checks that the second
      // one carries the same span and the description holds for the pair.
      const Span colons = t[i].span;
      EXPECT_EQ(t[i + 1].span, colons);
      if (!out.empty()) out += ' ';
      // Resolution at the call site is tested first: such colons print as ~cs without their
      // offset, and only colons that resolve as the user's own code show where they stand.
      out += colons.resolves_at_call_site() ? std::string("~cs") : "@" + offset(colons);
      out += " " + t[i + 2].ident_text() + "@" + offset(t[i + 2].span);
    }
  };
  walk(walk, derive(*parsed->decl, options).to_stream().value());
  return out;
}

// The paths the derive writes where it also writes at a user's token (to
// forward to a transparent field, to hand an Option source the request)
// are the call site's: there `::core` is the crate in every edition, where
// in a 2015 crate's own code it is `crate::core`.
TEST(Expand, NoPathStartsAtAUsersToken) {
  // The two settings differ in where the error trait is named: core has an Error trait only from
  // Rust 1.81 on. The provide setting keeps its default, which is on, so the sources with a
  // backtrace also exercise the paths written inside the provide method.
  Options before_1_81;
  before_1_81.core_error = false;
  Options on_1_81;
  on_1_81.core_error = true;
  for (const Options& options : {before_1_81, on_1_81}) {
    // Covers transparent on a struct, a generic struct, a single variant and a whole enum, then an
    // Option source beside a backtrace in a struct and in a variant. These are the forms where the
    // derive's own paths are written next to a user's field.
    for (const char* source : {
             "#[error(transparent)] struct S(io::Error);",
             "#[error(transparent)] struct S<T> { inner: T }",
             "enum E { #[error(transparent)] A(io::Error), #[error(\"b\")] B { #[source] b: "
             "io::Error } }",
             "#[error(transparent)] enum E { A(io::Error), B { b: fmt::Error } }",
             "#[error(\"x\")] struct S { source: Option<io::Error>, backtrace: Backtrace }",
             "enum E { #[error(\"x\")] A { source: Option<io::Error>, backtrace: Backtrace } }",
         }) {
      SCOPED_TRACE(source);
      // The empty string means that no path root was found at a user's token. A source that failed
      // to parse would give a marker text and so fail here as well.
      EXPECT_EQ(user_path_roots(source, options), "");
    }
  }
}

// A compile error's `::core::compile_error! { "..." }` stands at the tokens
// it blames (here the whole attribute, `#` to `[...]`), every token of it
// resolving at the call site: the host shows a range from its first token
// to its last only when the two resolve alike.
TEST(Expand, CompileErrorsResolveAtTheCallSite) {
  // Transparent on a struct with two fields is an error, so the expansion starts with a
  // compile_error that blames the attribute.
  const std::string broken = "#[error(transparent)] struct S(u8, u8);";
  // There is a single root, at offset 0 where the `#` stands. The `::` before `compile_error`
  // follows a name and is not a root, and the placeholder impls add no entry of their own.
  EXPECT_EQ(user_path_roots(broken), "~cs core@0");
  // The `#` is at offset 0 and the `[` at offset 1. The seven tokens from the first colon to the
  // `!` therefore print as @0~cs, and the braces and the message inside them as @1~cs, which makes
  // the blamed range run over the whole attribute.
  const std::string first = "@0~cs ", last = "@" + std::to_string(broken.find('[')) + "~cs";
  EXPECT_EQ(resolved_elsewhere(broken), ":" + first + ":" + first + "core" + first + ":" + first +
                                            ":" + first + "compile_error" + first + "!" + first +
                                            "{}" + last + " lit" + last);
}

// A local that reads a field stays at the token that names it and resolves
// where the pattern binds the field: the field's identifier, or for a
// position the span the pattern's `_N` carries (the format string's). A
// macro may write the message and another the fields. Names that are no
// field, and a position named in its own format string, need nothing.
TEST(Expand, FieldLocalsResolveWhereTheFieldsAreBound) {
  // Names the fields both as explicit arguments and inside the message, and uses a raw identifier
  // so that the `r#` prefix has to survive. LIMIT is no field and is expected to be absent from
  // the result.
  const std::string named =
      "#[error(\"{code} {LIMIT} {r#type}\", .code, n = .r#type)] "
      "struct S { code: i32, r#type: u8 }";
  // Gives the offset of the first match at or after from, as text. The patterns include the
  // character after a name to pick out one occurrence: `code,` finds the argument and `code:` the
  // field.
  const auto at = [](const std::string& s, std::string_view what, size_t from = 0) {
    return std::to_string(s.find(what, from));
  };
  // The first quote is where the message literal begins. Names captured inside the message carry
  // the literal's position, not their own place within it.
  const std::string fmt = at(named, "\"");
  const std::string code = at(named, "code:"), type = at(named, "r#type:");
  // Explicit arguments come first, then the names captured by the message, in the order the
  // expansion writes them. The quote is at offset 8, the argument at 36 and the field at 67, so
  // `code` is listed once as code@36~67 and once as code@8~67.
  EXPECT_EQ(resolved_elsewhere(named), "code@" + at(named, "code,") + "~" + code + " r#type@" +
                                           at(named, "r#type)") + "~" + type + " code@" + fmt +
                                           "~" + code + " r#type@" + fmt + "~" + type);

  // Only the `.1` argument gives an entry. It stands at offset 19 and resolves at 8, where the
  // message begins and where the pattern's `_1` is bound. The `{0}` already stands at the message,
  // so its place and its resolution agree.
  const std::string tuple = "#[error(\"{0} {}\", .1)] struct T(i32, u8);";
  EXPECT_EQ(resolved_elsewhere(tuple), "_1@" + at(tuple, "1)") + "~" + at(tuple, "\""));

  // One message on the enum serves both variants, so the same token position is listed twice with
  // different resolutions: code@8~32 for A and code@8~49 for B. The second lookup starts from `B
  // {` so that it does not find A's field again.
  const std::string variants = "#[error(\"{code}\")] enum E { A { code: i32 }, B { code: i32 } }";
  const std::string message = at(variants, "\"");
  EXPECT_EQ(resolved_elsewhere(variants), "code@" + message + "~" + at(variants, "code:") +
                                              " code@" + message + "~" +
                                              at(variants, "code:", variants.find("B {")));
}

// Covers an item that is no type, two items in one input and a field without a type. These go
// through derive_error, which takes the tokens, because there is no declaration to hand to derive.
TEST(Expand, UnparsableInputGivesOnlyTheCompileError) {
  for (const char* source : {"fn f() {}", "struct S; struct T;", "struct S { a: }"}) {
    SCOPED_TRACE(source);
    auto lexed = lex_text(source);
    // The inputs have to lex, so that what is tested is the answer to a parse failure and not to a
    // lexical one.
    ASSERT_TRUE(lexed.ok());
    std::string out = testing::loose(derive_error(lexed.tokens).value());
    // Calling rfind with position 0 can match only at the start, so this tests for a prefix. The
    // colons are written apart because loose separates them.
    EXPECT_EQ(out.rfind(": : core : : compile_error !", 0), 0u) << out;
    // Unlike the errors in the table above, there is no parsed type here to write placeholder
    // impls for, so the error has to stand alone.
    EXPECT_EQ(out.find("impl"), std::string::npos) << out;
  }
}

// Where the compiler has no `Error::provide`, backtrace fields get no
// `provide` method; everything else, the From impl filling the backtrace
// included, is what the compiler with `provide` gets.
TEST(Expand, WithoutProvideBacktracesAreOnlyFilled) {
  // A backtrace beside a #[from] source, an optional backtrace, #[backtrace] on the source itself,
  // and an enum where only one variant has a backtrace. Each one yields a provide method by
  // default, which the checks in the loop depend on.
  const char* sources[] = {
      "#[error(\"x\")] struct S { #[from] source: io::Error, backtrace: Backtrace }",
      "#[error(\"x\")] struct S { #[backtrace] trace: Option<Backtrace> }",
      "#[error(\"x\")] struct S { #[backtrace] source: Inner }",
      "enum E { #[error(\"a\")] A(#[from] io::Error, Backtrace), #[error(\"b\")] B }",
  };
  for (const char* source : sources) {
    SCOPED_TRACE(source);
    auto parsed = testing::parse(source);
    ASSERT_TRUE(parsed->decl);
    const std::string with = testing::loose(derive(*parsed->decl).to_stream().value());
    // The first member of Options switches provide off. The other expansion uses the defaults,
    // where it is on.
    const std::string without =
        testing::loose(derive(*parsed->decl, Options{false}).to_stream().value());
    // The `!` at the end keeps this from matching provide_ref, which is written inside the method.
    // The leading space is part of what is cut, so the remaining halves join with one space
    // between tokens.
    constexpr std::string_view kProvide = " : : zarnel : : __private : : provide !";
    EXPECT_NE(with.find(kProvide), std::string::npos) << with;
    // Searches for the bare word, so helper names such as zarnel_provide and provide_ref must be
    // gone too, not only the macro call.
    EXPECT_EQ(without.find("provide"), std::string::npos) << without;
    // Cutting the provide method out of the full answer leaves the other.
    const size_t at = with.find(kProvide);
    // Scans for the brace that closes the macro call. Its own braces take the depth from 0 to 1,
    // the method body inside takes it to 2 and back, and the scan stops where the depth returns to
    // 0. Characters are counted, not tokens, so braces inside a message would count as well; the
    // messages used here have none.
    size_t end = at + 1;
    int depth = 0;
    for (bool body = false; end < with.size(); ++end) {
      if (with[end] == '{') {
        ++depth;
        body = true;
      } else if (with[end] == '}' && --depth == 0 && body) {
        // Leaves end on the closing brace itself, which is why the text after the cut is taken
        // from end + 1.
        break;
      }
    }
    // Removes the range from at up to and including end. Equality with the other expansion shows
    // that nothing outside the method depends on the provide setting, the bounds and the From impl
    // included.
    EXPECT_EQ(with.substr(0, at) + with.substr(end + 1), without);
  }
}

// #[error(crate = path)] stands for `::zarnel` in every path the derive
// writes, for every compiler (the error trait before 1.81, `provide` on
// nightly) and in the placeholders after an error; nothing else changes.
TEST(Expand, CratePathNamesTheRuntimeEverywhere) {
  // The flag tells whether the expansion mentions the runtime crate even when the error trait is
  // taken from core. Helpers such as as_dyn_error and the provide macro do so; the placeholders
  // after an error name only the trait.
  struct Source {
    const char* text;
    bool names_runtime_in_core;  // else only the error trait does, before 1.81
  };
  const Source sources[] = {
      {"#[error(\"{a} {b}\")] struct S<T> { a: String, #[source] b: T, t: Backtrace }", true},
      {"#[error(\"x\")] struct S { #[from] source: Option<Inner>, #[backtrace] t: "
       "Option<Backtrace> }",
       true},
      {"#[error(transparent)] struct S<T>(T);", true},
      {"enum E<T> { #[error(transparent)] A(T), #[error(\"{0}\")] B(#[from] io::Error, Backtrace), "
       "#[error(\"c\")] C(#[backtrace] Inner), #[error(\"d\")] D { #[backtrace] t: "
       "Option<Backtrace> } }",
       true},
      // An error: the placeholders.
      {"#[error(transparent)] struct S(E, F);", false},
  };
  // Prepended as an attribute of its own, so the renamed source is otherwise identical to the
  // plain one. The offsets shift, but the comparison is on text and does not see them.
  const std::string path = "#[error(crate = ::errs::reexported)] ";
  for (const Source& source : sources) {
    // Provide with the runtime's error trait, provide with the one from core, and neither. The
    // trait's home and the provide method are the two settings that change which runtime paths are
    // written.
    for (Options options : {Options{true, false}, Options{true, true}, Options{false, false}}) {
      SCOPED_TRACE(std::string(source.text) + (options.core_error ? " core" : " std"));
      auto plain = testing::parse(source.text);
      auto renamed = testing::parse(path + source.text);
      // Both declarations are dereferenced below, so the test stops here if either source did not
      // parse.
      ASSERT_TRUE(plain->decl && renamed->decl);
      const std::string expected =
          testing::loose(derive(*plain->decl, options).to_stream().value());
      std::string got = testing::loose(derive(*renamed->decl, options).to_stream().value());
      // The spaces make this match the whole token only. Names that merely contain the word, such
      // as zarnel_provide, are not affected by the crate path and remain.
      EXPECT_EQ(got.find(" zarnel "), std::string::npos) << got;
      // Renames the path back to the default one so the two expansions can be compared. Both texts
      // run up to the first colon after the crate name, so only a use that continues into a longer
      // path is replaced.
      const std::string from = ": : errs : : reexported :", to = ": : zarnel :";
      size_t uses = 0;
      // The search resumes at the replaced position. The replacement does not contain the text
      // searched for, so the loop ends.
      for (size_t at = got.find(from); at != std::string::npos; at = got.find(from, at)) {
        got.replace(at, from.size(), to);
        ++uses;
      }
      EXPECT_EQ(got, expected);
      // Guards against a comparison that passes because nothing was renamed. For the last source
      // with the trait from core, the flag is false and no use may be found; with the runtime's
      // trait at least one is needed.
      EXPECT_EQ(uses > 0, !options.core_error || source.names_runtime_in_core) << got;
    }
  }
}

// Each call parses and derives afresh, so state kept between runs, or an order that varies from
// run to run, would show as a difference. The source mixes two format traits, two type parameters,
// a source and a backtrace so that several generated parts are involved.
TEST(Expand, SameInputSameBytes) {
  const char* source =
      "#[error(\"{a} {b:?}\")] struct S<T, U> { #[source] a: T, b: Vec<U>, c: Backtrace }";
  std::string first = expand(source);
  // Three further runs are compared with the first, in the form that loose gives.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(expand(source), first);
}

}  // namespace
}  // namespace zarnel
