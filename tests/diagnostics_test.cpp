// Every message the derive reports (core/messages.def), with the range it
// must span, marked «...» in the source; and the table of messages against
// its cases and the attribute reference.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "core/messages.h"

#include "src/expand.h"
#include "tests/support.h"

namespace zarnel {
namespace {

using testing::Marked;

// Where a case's message is raised: at a token, or at the end of the input
// ("unexpected end of input, " before the message).
enum At : bool { kAtToken, kAtEnd };

struct Case {
  Message message;
  const char* source;
  At at = kAtToken;
  const char* part = "";  // what `{}` in the message stands for, if it has one
};

std::string expected_text(const Case& c) {
  const std::string text = fill_message(c.message, {c.part});
  return c.at == kAtEnd ? "unexpected end of input, " + text : text;
}

const Case kCases[] = {
    // Attribute reader.
    {Message::DuplicateSource, "struct S { #[source] «#[source]» a: E }"},
    {Message::DuplicateBacktrace, "struct S { #[backtrace] «#[backtrace]» a: B }"},
    {Message::DuplicateFrom, "struct S { #[from] «#[from]» a: E }"},
    {Message::DuplicateTransparent, "#[error(transparent)] «#[error(transparent)]» struct S(E);"},
    {Message::OnlyOneDisplay, "#[error(\"a\")] «#[error(\"b\", c)]» struct S;"},
    {Message::ExpectedStringLiteral, "#[error(\"a\")] #[error(«1»)] struct S;"},
    {Message::StringSuffix, "#[error(«\"x {a}\"suffix»)] struct S { a: u8 }", kAtToken, "suffix"},
    {Message::StringSuffix, "#[error(«r#\"x \"{a}\"\"#s», a = 1)] struct S;", kAtToken, "s"},
    {Message::ExpectedStringLiteral, "#[error(«r#transparent»)] struct S(E);"},
    {Message::ExpectedStringLiteral, "#[error(«)»] struct S;", kAtEnd},
    {Message::ExpectedStringLiteral, "#[error[«]»] struct S;", kAtEnd},
    {Message::UnexpectedTokenInAttribute, "struct S { #[source«(»x)] a: E }"},
    {Message::UnexpectedTokenInAttribute, "struct S { #[backtrace «=» 1] a: B }"},
    {Message::ExpectedArguments, "#[«error»] struct S;"},
    {Message::ExpectedParentheses, "#[error «=» \"x\"] struct S;"},
    {Message::UnexpectedToken, "#[error(transparent«,» \"x\")] struct S(E);"},
    {Message::ExpectedUnsuffixedInteger, "#[error(\"{}\", .«0u8»)] struct S(u8);"},
    {Message::NumberTooLarge, "#[error(\"{}\", .«4294967296»)] struct S(u8);"},
    {Message::ExpectedUnsuffixedInteger, "#[error(\"{}\", f(&[.«1i32»]))] struct S(u8, u8);"},
    // #[error(crate = path)]: a path, once, on the type itself.
    {Message::DuplicateCratePath, "#[error(crate = errs)] «#[error(crate = ::errs)]» struct S;"},
    {Message::CratePathExpectedEquals, "#[error(crate«)»] struct S;", kAtEnd},
    {Message::CratePathExpectedEquals, "#[error(crate «errs»)] struct S;"},
    {Message::CratePathExpected, "#[error(crate =«)»] struct S;", kAtEnd},
    {Message::CratePathQuoted, "#[error(crate = «\"errs\"»)] struct S;"},
    {Message::CratePathExpected, "#[error(crate = errs::«<»T>)] struct S;"},
    {Message::CratePathExpected, "#[error(crate = errs::«)»] struct S;", kAtEnd},
    {Message::UnexpectedToken, "#[error(crate = errs«,» \"x\")] struct S;"},
    {Message::UnexpectedToken, "#[error(crate = errs «zarnel»)] struct S;"},
    // Unions, whatever their attributes say.
    {Message::Union, "«#[error(\"x\")] union U { a: u8 }»"},
    {Message::Union, "«#[error] union U<T> { a: T }»"},
    // Validation: attributes on the wrong item.
    {Message::FromNotOnField, "«#[from]» #[error(\"x\")] struct S;"},
    {Message::FromNotOnField, "«#[from]» #[source] enum E {}"},
    {Message::SourceNotOnField, "#[error(\"x\")] «#[source]» struct S;"},
    {Message::BacktraceNotOnField, "enum E { #[error(\"x\")] «#[backtrace]» A }"},
    {Message::FromNotOnField, "#[error(\"x\")] enum E { «#[from]» A(X) }"},
    {Message::TransparentAndDisplay, "«#[error(\"x\")]» #[error(transparent)] struct S(E);"},
    {Message::TransparentAndDisplay,
     "«#[error(\"inherited\")]» enum E { #[error(transparent)] A(X) }"},
    // Transparent shapes.
    {Message::TransparentFieldCount, "«#[error(transparent)]» struct S(E, F);"},
    {Message::TransparentFieldCount, "«#[error(transparent)]» struct S;"},
    {Message::TransparentFieldCount, "enum E { «#[error(transparent)] A(X, Y)» }"},
    {Message::TransparentFieldCount, "#[error(transparent)] enum E { «B { x: X, y: Y }», }"},
    {Message::TransparentStructSource, "#[error(transparent)] struct S(«#[source]» E);"},
    {Message::TransparentVariantSource, "enum E { #[error(transparent)] A(«#[source]» X) }"},
    // Enum display.
    {Message::MissingDisplay, "enum E { #[error(\"a\")] A, «B = 3» }"},
    {Message::MissingDisplay, "enum E { #[error(\"a\")] A(X), «#[doc = \"b\"] B» }"},
    // A variant's own rules come before its display rule.
    {Message::DuplicateSource, "enum E { A(#[source] X, «#[source]» Y), #[error(\"b\")] B }"},
    {Message::SameFromType,
     "#[error(\"x\")] enum E { A(#[from] io::Error), B(«#[from] io :: Error») }"},
    {Message::DisplayOnField, "#[error(\"x\")] struct S { «#[error(\"y\")]» a: u8 }"},
    {Message::CratePathNotOnType, "enum E { «#[error(crate = errs)]» #[error(\"a\")] A }"},
    {Message::CratePathNotOnType, "#[error(\"x\")] struct S { «#[error(crate = errs)]» a: u8 }"},
    // Field rules.
    {Message::DuplicateFrom, "#[error(\"x\")] struct S { #[from] a: A, «#[from]» b: B }"},
    {Message::DuplicateSource, "#[error(\"x\")] struct S { #[source] a: A, «#[source]» b: B }"},
    {Message::DuplicateBacktrace,
     "#[error(\"x\")] struct S { #[backtrace] a: A, «#[backtrace]» b: B }"},
    {Message::TransparentOnField, "#[error(\"x\")] struct S { «#[error(transparent)]» a: E }"},
    {Message::FromNotSource, "#[error(\"x\")] struct S { «#[from]» a: A, #[source] b: B }"},
    {Message::FromWithOtherFields, "#[error(\"x\")] struct S(«#[from]» E, String);"},
    {Message::FromWithOtherFields,
     "#[error(\"x\")] struct S(«#[from]» #[backtrace] E, Backtrace);"},
    {Message::NonStaticSource, "#[error(\"x\")] struct S<'a> { #[source] e: «&'a E» }"},
    {Message::NonStaticSource,
     "#[error(\"x\")] struct S<'a> { #[source] e: «Option<Cow<'a, str>>» }"},
    {Message::NonStaticSource, "#[error(\"x\")] struct S { #[from] e: «Foo<'_>» }"},
    // Reading order: the first broken field is the one reported.
    {Message::DuplicateFrom, "struct S { a: A, #[from] «#[from]» b: B, #[source] #[source] c: C }"},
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
    EXPECT_EQ(result.error().message, expected_text(c));
    EXPECT_EQ(testing::range_of(parsed->map, result.error()), testing::range_of(m));
  }
}

// The table is the whole list: each message in it has a case above.
TEST(Diagnostics, EveryMessageHasACase) {
  static constexpr const char* kNames[] = {
#define ZARNEL_MESSAGE(name, text) #name,
#include "core/messages.def"
#undef ZARNEL_MESSAGE
  };
  bool raised[std::size(kMessageTexts)] = {};
  for (const Case& c : kCases) raised[static_cast<size_t>(c.message)] = true;
  // Only inputs too big for these cases reach the bounds; tests/limits_test.cpp
  // makes them.
  for (Message m : {Message::InputTooDeep, Message::AnswerTooLarge}) {
    raised[static_cast<size_t>(m)] = true;
  }
  for (size_t i = 0; i < std::size(kMessageTexts); ++i) {
    EXPECT_TRUE(raised[i]) << "Message::" << kNames[i] << " has no case in kCases";
  }
}

// The messages in the first column of the compile-error table of the
// attribute reference, each a code span (a message with a backquote in it
// between double backquotes).
std::vector<std::string> reference_messages() {
  std::ifstream in(ZARNEL_TEST_DATA "/../rust/zarnel-derive/src/attributes.md");
  std::string line;
  while (std::getline(in, line) && line != "# Compile errors") {
  }
  while (std::getline(in, line) && line.rfind("| Message |", 0) != 0) {
  }
  std::getline(in, line);  // |---|---|
  std::vector<std::string> messages;
  while (std::getline(in, line) && line.rfind("| ", 0) == 0) {
    const std::string first = line.substr(2, line.find(" | ", 2) - 2);
    for (size_t open = first.find('`'); open != std::string::npos;) {
      const size_t ticks = first.find_first_not_of('`', open) - open;
      const std::string fence(ticks, '`');
      size_t close = first.find(fence, open + ticks);
      while (close != std::string::npos && close + ticks < first.size() &&
             first[close + ticks] == '`') {
        close = first.find(fence, first.find_first_not_of('`', close));
      }
      if (close == std::string::npos) break;
      // A space keeps a backquote at either end of the text off the fence.
      std::string text = first.substr(open + ticks, close - open - ticks);
      if (ticks > 1 && text.front() == ' ') text.erase(0, 1);
      if (ticks > 1 && text.back() == ' ') text.pop_back();
      messages.push_back(text);
      open = first.find('`', close + ticks);
    }
  }
  return messages;
}

// Whether `listed` is an instance of the table's `text`: the same, or with
// something (not empty) at each `{}`.
bool instance_of(std::string_view listed, std::string_view text) {
  const size_t hole = text.find("{}");
  if (hole == std::string_view::npos) return listed == text;
  if (listed.substr(0, hole) != text.substr(0, hole)) return false;
  const std::string_view rest = text.substr(hole + 2);
  for (size_t at = hole + 1; at <= listed.size(); ++at) {
    if (instance_of(listed.substr(at), rest)) return true;
  }
  return false;
}

// The reference lists exactly the table's messages, each once (one example
// of a message with a `{}`); a message raised at the end of the input may be
// listed in that form.
TEST(Diagnostics, TheReferenceListsEveryMessage) {
  const std::vector<std::string> listed = reference_messages();
  ASSERT_FALSE(listed.empty()) << "no table of compile errors in attributes.md";
  const std::string at_end = "unexpected end of input, ";
  std::vector<int> times(std::size(kMessageTexts), 0);
  std::set<std::string> seen;
  for (const std::string& m : listed) {
    EXPECT_TRUE(seen.insert(m).second) << "listed twice: " << m;
    const std::string_view bare =
        m.rfind(at_end, 0) == 0 ? std::string_view(m).substr(at_end.size()) : std::string_view(m);
    bool found = false;
    for (size_t i = 0; i < std::size(kMessageTexts); ++i) {
      if (instance_of(m, kMessageTexts[i]) || instance_of(bare, kMessageTexts[i])) {
        found = true;
        times[i] += instance_of(m, kMessageTexts[i]);
      }
    }
    EXPECT_TRUE(found) << "in the reference, not in core/messages.def: " << m;
  }
  for (size_t i = 0; i < std::size(kMessageTexts); ++i) {
    EXPECT_EQ(times[i], 1) << "listed " << times[i]
                           << " times in the reference: " << kMessageTexts[i];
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
