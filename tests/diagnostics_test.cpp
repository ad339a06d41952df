// Every message the derive reports, with the range it must span. The range
// is marked «...» in the source.
#include <gtest/gtest.h>

#include "src/expand.h"
#include "tests/support.h"

namespace zarnel {
namespace {

using testing::Marked;

struct Case {
  const char* message;
  const char* source;
};

const Case kCases[] = {
    // Attribute reader.
    {"duplicate #[source] attribute",
     "struct S { #[source] «#[source]» a: E }"},
    {"duplicate #[backtrace] attribute",
     "struct S { #[backtrace] «#[backtrace]» a: B }"},
    {"duplicate #[from] attribute", "struct S { #[from] «#[from]» a: E }"},
    {"duplicate #[error(transparent)] attribute",
     "#[error(transparent)] «#[error(transparent)]» struct S(E);"},
    {"only one #[error(...)] attribute is allowed",
     "#[error(\"a\")] «#[error(\"b\", c)]» struct S;"},
    {"expected string literal", "#[error(\"a\")] #[error(«1»)] struct S;"},
    {"suffixes on string literals are invalid: remove `suffix`",
     "#[error(«\"x {a}\"suffix»)] struct S { a: u8 }"},
    {"suffixes on string literals are invalid: remove `s`",
     "#[error(«r#\"x \"{a}\"\"#s», a = 1)] struct S;"},
    {"expected string literal", "#[error(«r#transparent»)] struct S(E);"},
    {"unexpected end of input, expected string literal",
     "#[error(«)»] struct S;"},
    {"unexpected end of input, expected string literal",
     "#[error[«]»] struct S;"},
    {"unexpected token in attribute", "struct S { #[source«(»x)] a: E }"},
    {"unexpected token in attribute", "struct S { #[backtrace «=» 1] a: B }"},
    {"expected attribute arguments in parentheses: #[error(...)]",
     "#[«error»] struct S;"},
    {"expected parentheses: #[error(...)]", "#[error «=» \"x\"] struct S;"},
    {"unexpected token", "#[error(transparent«,» \"x\")] struct S(E);"},
    {"expected unsuffixed integer", "#[error(\"{}\", .«0u8»)] struct S(u8);"},
    {"number too large to fit in target type",
     "#[error(\"{}\", .«4294967296»)] struct S(u8);"},
    {"expected unsuffixed integer",
     "#[error(\"{}\", f(&[.«1i32»]))] struct S(u8, u8);"},
    // #[error(crate = path)]: a path, once, on the type itself.
    {"duplicate #[error(crate = ...)] attribute",
     "#[error(crate = errs)] «#[error(crate = ::errs)]» struct S;"},
    {"unexpected end of input, expected `=` after `crate`: #[error(crate = path::to::zarnel)]",
     "#[error(crate«)»] struct S;"},
    {"expected `=` after `crate`: #[error(crate = path::to::zarnel)]",
     "#[error(crate «errs»)] struct S;"},
    {"unexpected end of input, expected a path to zarnel: #[error(crate = path::to::zarnel)]",
     "#[error(crate =«)»] struct S;"},
    {"expected a path, written without quotes: #[error(crate = path::to::zarnel)]",
     "#[error(crate = «\"errs\"»)] struct S;"},
    {"expected a path to zarnel: #[error(crate = path::to::zarnel)]",
     "#[error(crate = errs::«<»T>)] struct S;"},
    {"unexpected end of input, expected a path to zarnel: #[error(crate = path::to::zarnel)]",
     "#[error(crate = errs::«)»] struct S;"},
    {"unexpected token", "#[error(crate = errs«,» \"x\")] struct S;"},
    {"unexpected token", "#[error(crate = errs «zarnel»)] struct S;"},
    // Unions, whatever their attributes say.
    {"union as errors are not supported",
     "«#[error(\"x\")] union U { a: u8 }»"},
    {"union as errors are not supported", "«#[error] union U<T> { a: T }»"},
    // Validation: attributes on the wrong item.
    {"not expected here; the #[from] attribute belongs on a specific field",
     "«#[from]» #[error(\"x\")] struct S;"},
    {"not expected here; the #[from] attribute belongs on a specific field",
     "«#[from]» #[source] enum E {}"},
    {"not expected here; the #[source] attribute belongs on a specific field",
     "#[error(\"x\")] «#[source]» struct S;"},
    {"not expected here; the #[backtrace] attribute belongs on a specific "
     "field",
     "enum E { #[error(\"x\")] «#[backtrace]» A }"},
    {"not expected here; the #[from] attribute belongs on a specific field",
     "#[error(\"x\")] enum E { «#[from]» A(X) }"},
    {"cannot have both #[error(transparent)] and a display attribute",
     "«#[error(\"x\")]» #[error(transparent)] struct S(E);"},
    {"cannot have both #[error(transparent)] and a display attribute",
     "«#[error(\"inherited\")]» enum E { #[error(transparent)] A(X) }"},
    // Transparent shapes.
    {"#[error(transparent)] requires exactly one field",
     "«#[error(transparent)]» struct S(E, F);"},
    {"#[error(transparent)] requires exactly one field",
     "«#[error(transparent)]» struct S;"},
    {"#[error(transparent)] requires exactly one field",
     "enum E { «#[error(transparent)] A(X, Y)» }"},
    {"#[error(transparent)] requires exactly one field",
     "#[error(transparent)] enum E { «B { x: X, y: Y }», }"},
    {"transparent error struct can't contain #[source]",
     "#[error(transparent)] struct S(«#[source]» E);"},
    {"transparent variant can't contain #[source]",
     "enum E { #[error(transparent)] A(«#[source]» X) }"},
    // Enum display.
    {"missing #[error(\"...\")] display attribute",
     "enum E { #[error(\"a\")] A, «B = 3» }"},
    {"missing #[error(\"...\")] display attribute",
     "enum E { #[error(\"a\")] A(X), «#[doc = \"b\"] B» }"},
    // A variant's own rules come before its display rule.
    {"duplicate #[source] attribute",
     "enum E { A(#[source] X, «#[source]» Y), #[error(\"b\")] B }"},
    {"cannot derive From because another variant has the same source type",
     "#[error(\"x\")] enum E { A(#[from] io::Error), B(«#[from] io :: Error») }"},
    {"not expected here; the #[error(...)] attribute belongs on top of a "
     "struct or an enum variant",
     "#[error(\"x\")] struct S { «#[error(\"y\")]» a: u8 }"},
    {"not expected here; the #[error(crate = ...)] attribute belongs on top of "
     "the struct or enum",
     "enum E { «#[error(crate = errs)]» #[error(\"a\")] A }"},
    {"not expected here; the #[error(crate = ...)] attribute belongs on top of "
     "the struct or enum",
     "#[error(\"x\")] struct S { «#[error(crate = errs)]» a: u8 }"},
    // Field rules.
    {"duplicate #[from] attribute",
     "#[error(\"x\")] struct S { #[from] a: A, «#[from]» b: B }"},
    {"duplicate #[source] attribute",
     "#[error(\"x\")] struct S { #[source] a: A, «#[source]» b: B }"},
    {"duplicate #[backtrace] attribute",
     "#[error(\"x\")] struct S { #[backtrace] a: A, «#[backtrace]» b: B }"},
    {"#[error(transparent)] needs to go outside the enum or struct, not on an "
     "individual field",
     "#[error(\"x\")] struct S { «#[error(transparent)]» a: E }"},
    {"#[from] is only supported on the source field, not any other field",
     "#[error(\"x\")] struct S { «#[from]» a: A, #[source] b: B }"},
    {"deriving From requires no fields other than source and backtrace",
     "#[error(\"x\")] struct S(«#[from]» E, String);"},
    {"deriving From requires no fields other than source and backtrace",
     "#[error(\"x\")] struct S(«#[from]» #[backtrace] E, Backtrace);"},
    {"non-static lifetimes are not allowed in the source of an error, because "
     "std::error::Error requires the source is dyn Error + 'static",
     "#[error(\"x\")] struct S<'a> { #[source] e: «&'a E» }"},
    {"non-static lifetimes are not allowed in the source of an error, because "
     "std::error::Error requires the source is dyn Error + 'static",
     "#[error(\"x\")] struct S<'a> { #[source] e: «Option<Cow<'a, str>>» }"},
    {"non-static lifetimes are not allowed in the source of an error, because "
     "std::error::Error requires the source is dyn Error + 'static",
     "#[error(\"x\")] struct S { #[from] e: «Foo<'_>» }"},
    // Reading order: the first broken field is the one reported.
    {"duplicate #[from] attribute",
     "struct S { a: A, #[from] «#[from]» b: B, #[source] #[source] c: C }"},
};

TEST(Diagnostics, EveryMessageSpansItsNode) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.source);
    Marked m = testing::unmark(c.source);
    auto parsed = testing::parse(m.text);
    ASSERT_TRUE(parsed->decl) << parsed->lex_error
                              << (parsed->parse_error ? parsed->parse_error->message : "");
    auto result = try_expand(*parsed->decl);
    ASSERT_FALSE(result.ok()) << testing::text(result.value().to_stream().value());
    EXPECT_EQ(result.error().message, c.message);
    EXPECT_EQ(testing::range_of(parsed->map, result.error()), testing::range_of(m));
  }
}

// Declarations that break no rule, including the edges of the rules above.
TEST(Diagnostics, DeclarationsThatPass) {
  const char* kPassing[] = {
      "#[error(transparent)] struct S(#[from] E);",
      "#[error(\"x\")] struct S(#[from] E, std::backtrace::Backtrace);",
      "#[error(\"x\")] struct S(#[from] #[source] E);",
      "#[error(\"x\")] struct S { #[source] e: &'static E }",
      "#[error(\"x\")] struct S<'a> { #[source] e: Box<dyn std::error::Error + 'a> }",
      "#[error(\"x\")] struct S<'a> { #[source] e: &'static Foo<'a> }",
      "#[error(\"x\")] struct S<'a> { source: &'a E }",
      "#[error(\"x\")] enum E { A(#[from] std::io::Error), B(#[from] io::Error) }",
      "enum E { A, B }",
      "enum E {}",
      "#[error(\"{0}\")] enum E { A(u8), #[error(\"b\")] B }",
      "struct S { #[from(x)] #[from = \"y\"] #[from] e: E }",
      "#[error[\"x\"]] struct S;",
      "#[error{\"x\",}] struct S;",
      "#[doc = \"d\"] #[derive(Debug)] #[allow(dead_code)] struct S;",
      "#[error(crate = errs)] #[error(\"x\")] struct S;",
      "#[error(transparent)] #[error(crate = ::a::b)] struct S(E);",
      "#[error(crate = crate::reexports::zarnel)] enum E { #[error(\"a\")] A }",
      "#[error(crate = r#errs)] struct S;",
  };
  for (const char* source : kPassing) {
    SCOPED_TRACE(source);
    auto parsed = testing::parse(source);
    ASSERT_TRUE(parsed->decl);
    auto result = try_expand(*parsed->decl);
    EXPECT_TRUE(result.ok()) << result.error().message;
  }
}

}  // namespace
}  // namespace zarnel
