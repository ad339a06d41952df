// Inputs at and far past the sizes real code has: each must expand, or give
// exactly one compile error that says what is wrong, through derive_error
// and through the C entry point, without exhausting the stack or memory.
// (How long they take and how much memory they use is measured by hand and
// noted in fuzz/README.md, not asserted here.)
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/limits.h"
#include "core/literal.h"
#include "core/token.h"
#include "core/wire.h"
#include "src/lib.h"
#include "tests/colliding_names.h"
#include "text/lexer.h"
#include "text/printer.h"

namespace zarnel {
namespace {

// What the derive answered: its compile errors' messages, and whether it
// generated an impl of Error (placeholder impls come with every error).
struct Outcome {
  std::vector<std::string> errors;
  bool error_impl = false;
};

void scan(const TokenStream& s, Outcome& o) {
  const TokenTree* t = s.begin();
  for (size_t i = 0; i < s.size(); ++i) {
    if (t[i].is_keyword("compile_error") && i + 2 < s.size() && t[i + 1].is_punct('!') &&
        t[i + 2].is_group()) {
      const TokenStream& args = t[i + 2].stream;
      Opt<std::string> message;
      if (args.size() == 1 && args[0].is_literal()) message = string_value(args[0].text);
      o.errors.push_back(message.value_or("<not a string literal>"));
    }
    if (t[i].is_keyword("Error") && i >= 2 && t[i - 1].is_punct(':') && t[i - 2].is_punct(':')) {
      o.error_impl = true;
    }
  }
}

Outcome outcome(const TokenStream& answer) {
  Outcome o;
  scan(answer, o);
  return o;
}

Outcome through_abi(std::string_view buffer) {
  ZarnelBuffer answer =
      zarnel_derive(reinterpret_cast<const uint8_t*>(buffer.data()), buffer.size(),
                    ZARNEL_OPTION_PROVIDE | ZARNEL_OPTION_TEXT_RUNS);
  std::string_view bytes(reinterpret_cast<const char*>(answer.data), answer.len);
  TokenStream tokens;
  std::string error;
  bool decoded = wire::decode_answer(bytes, tokens, error);
  zarnel_free(answer);
  EXPECT_TRUE(decoded) << error;
  return outcome(tokens);
}

// Either an expansion without any error, or exactly one error that
// contains `expected_error` (with placeholder impls, unless the declaration
// did not even parse).
void expect(const Outcome& o, const char* expected_error) {
  if (expected_error == nullptr) {
    EXPECT_TRUE(o.error_impl) << "no impl of Error at all";
    EXPECT_TRUE(o.errors.empty()) << o.errors.front();
    return;
  }
  ASSERT_EQ(o.errors.size(), 1u);
  EXPECT_NE(o.errors[0].find(expected_error), std::string::npos) << o.errors[0];
}

TokenStream lex(const std::string& text) {
  LexResult lexed = lex_text(text);
  EXPECT_TRUE(lexed.ok()) << lexed.error->message;
  return lexed.tokens;
}

std::string repeat(std::string_view piece, size_t n) {
  std::string out;
  out.reserve(piece.size() * n);
  for (size_t i = 0; i < n; ++i) out += piece;
  return out;
}

std::string numbered(std::string_view before, std::string_view after, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += before;
    out += std::to_string(i);
    out += after;
  }
  return out;
}

// `enum E<T0, ..> { V0(#[from] W0<T0>), .. }`: n `From` impls, each of
// which repeats all n parameters.
std::string from_per_parameter(size_t n) {
  std::string params, variants;
  for (size_t i = 0; i < n; ++i) {
    const std::string k = std::to_string(i);
    params += "T" + k + ",";
    variants += "#[error(\"v\")] V" + k + "(#[from] W" + k + "<T" + k + ">),";
  }
  return "enum E<" + params + "> { " + variants + " }";
}

// ---------------------------------------------------------------------------
// Large declarations that lex: the derive sees them whole.

struct TextCase {
  const char* name;
  std::function<std::string()> source;
  const char* error;  // nullptr: must expand
};

TEST(Limits, LargeDeclarations) {
  const TextCase cases[] = {
      {"type nested 10,000 deep",
       [] {
         return "#[error(\"deep\")] struct Deep { f: " + repeat("Box<", 10'000) + "u8" +
                repeat(">", 10'000) + " }";
       },
       "nested deeper than"},
      {"type nested just within the bound",
       [] {
         size_t n = kMaxDepth - 2;
         return "#[error(\"deep\")] struct Deep { f: " + repeat("Box<", n) + "u8" + repeat(">", n) +
                " }";
       },
       nullptr},
      {"enum with 20,000 variants",
       [] { return "enum Many { " + numbered("#[error(\"variant\")] V", "(u32),", 20'000) + " }"; },
       nullptr},
      {"enum with 20,000 variants, one without a message",
       [] {
         return "enum Many { " + numbered("#[error(\"variant\")] V", "(u32),", 19'999) + " Last }";
       },
       "missing #[error(\"...\")] display attribute"},
      {"struct with 20,000 fields",
       [] {
         return "#[error(\"{f0} {f19999}\")] struct Wide { " + numbered("f", ": u32,", 20'000) +
                " }";
       },
       nullptr},
      {"tuple struct with 20,000 fields",
       [] { return "#[error(\"{0} {19999}\")] struct Wide(" + repeat("u32,", 20'000) + ");"; },
       nullptr},
      {"10,000 placeholders of one field",
       [] { return "#[error(\"" + repeat("{x:?} ", 10'000) + "\")] struct Loud { x: u32 }"; },
       nullptr},
      {"10,000 placeholders of as many fields",
       [] {
         return "#[error(\"" + numbered("{f", "}", 10'000) + "\")] struct Loud { " +
                numbered("f", ": u32,", 10'000) + " }";
       },
       nullptr},
      {"10,000 positional placeholders with arguments",
       [] {
         return "#[error(\"" + repeat("{}", 10'000) + "\"" + repeat(", .x", 10'000) +
                ")] struct Loud { x: u32 }";
       },
       nullptr},
      {"20,000 explicit named arguments, each read once",
       [] {
         return "#[error(\"" + numbered("{a", "}", 20'000) + "\"" +
                numbered(", a", " = 0", 20'000) + ")] struct Named;";
       },
       nullptr},
      {"2,000 fields whose names' hashes agree in their low 12 bits",
       [] {
         const std::vector<std::string> names = testing::names_colliding_in_low_bits(2000, 12);
         std::string fmt, fields;
         for (const std::string& name : names) {
           fmt += "{" + name + "}";
           fields += name + ": u32,";
         }
         return "#[error(\"" + fmt + "\")] struct Colliding { " + fields + " }";
       },
       nullptr},
      // Each From impl repeats the generics: at 1,000 they would take about
      // 20 MB, past the answer's bound; at 300 about 2 MB, within it.
      {"1,000 type parameters, each in a #[from] variant", [] { return from_per_parameter(1000); },
       "would exceed 4 MiB of tokens, too large for rustc to compile in reasonable time and "
       "memory (each of its 1000 `From` impls repeats all 1000 of its generic parameters)"},
      {"300 type parameters, each in a #[from] variant", [] { return from_per_parameter(300); },
       nullptr},
      {"generics with 10,000 parameters",
       [] {
         return "#[error(\"g\")] struct G<" + numbered("T", ": Clone,", 10'000) + "> { " +
                numbered("f", ": u8,", 1) + " }";
       },
       nullptr},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    TokenStream input = lex(c.source());
    expect(outcome(derive_error(input).value()), c.error);
    std::string buffer;
    wire::encode_input(input, buffer);
    expect(through_abi(buffer), c.error);
  }
}

// ---------------------------------------------------------------------------
// Nesting far past any bound: 100,000 levels of groups. The lexer refuses
// such text; a caller that builds the tokens itself gets one error from the
// derive, and the wire decoder refuses the buffer.

constexpr size_t kDeep = 100'000;

// A stream nested kDeep levels around `core`, dismantled level by level when
// dropped: the recursive destructor would need a stack as deep as the tree.
class Nested {
 public:
  Nested(Delimiter d, TokenStream core) {
    for (size_t i = 0; i < kDeep; ++i) {
      TokenStream outer;
      outer.push(TokenTree::group(d, std::move(core), Span::call_site()));
      core = std::move(outer);
    }
    stream_ = std::move(core);
  }
  ~Nested() {
    TokenStream s = std::move(stream_);
    while (!s.empty()) {
      TokenStream inner = s.begin()->is_group() ? s.begin()->stream : TokenStream();
      s = std::move(inner);  // drops one level, the next one held by `inner`
    }
  }
  const TokenStream& stream() const { return stream_; }

 private:
  TokenStream stream_;
};

// `text` with the identifier DEEP replaced by the nested trees.
TokenStream substitute(const TokenStream& text, const Nested& nested) {
  TokenStream out;
  for (const TokenTree& t : text) {
    if (t.is_keyword("DEEP")) {
      out.append(nested.stream());
    } else if (t.is_group()) {
      out.push(TokenTree::group(t.delimiter, substitute(t.stream, nested), t.span));
    } else {
      out.push(t);
    }
  }
  return out;
}

struct DeepCase {
  const char* name;
  Delimiter delimiter;
  const char* core;
  const char* text;   // DEEP stands for the nested groups
  const char* error;  // nullptr: must expand
};

TEST(Limits, HundredThousandNestedGroups) {
  const DeepCase cases[] = {
      {"field type [[[u8]]]", Delimiter::Bracket, "u8",
       "#[error(\"deep\")] struct Deep { f: DEEP }", "nested deeper than"},
      {"field type (((u8)))", Delimiter::Parenthesis, "u8", "#[error(\"deep\")] struct Deep(DEEP);",
       "nested deeper than"},
      {"invisible groups around a type", Delimiter::None, "u8",
       "#[error(\"deep\")] struct Deep { f: DEEP }", "nested deeper than"},
      {"discriminant ((((1))))", Delimiter::Parenthesis, "1",
       "enum Deep { #[error(\"deep\")] A = DEEP }", nullptr},
      {"format argument ((((1))))", Delimiter::Parenthesis, "1",
       "#[error(\"{}\", DEEP)] struct Deep;", "nested too deeply"},
      {"attribute argument [[[1]]]", Delimiter::Bracket, "1",
       "#[error(\"x\")] #[doc(DEEP)] struct Deep;", nullptr},
  };
  for (const DeepCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared first, so dropped last: every other holder of its trees lets
    // go before it dismantles them.
    Nested nested(c.delimiter, lex(c.core));
    TokenStream input = substitute(lex(c.text), nested);
    {
      TokenStream answer = derive_error(input).value();
      Outcome o = outcome(answer);
      if (c.error) {
        ASSERT_EQ(o.errors.size(), 1u);
        EXPECT_NE(o.errors[0].find(c.error), std::string::npos) << o.errors[0];
      } else {
        EXPECT_TRUE(o.errors.empty()) << o.errors.front();
        EXPECT_TRUE(o.error_impl);
      }
    }
    // Through the wire: the decoder bounds nesting, whatever the derive
    // would have made of it.
    std::string buffer;
    wire::encode_input(input, buffer);
    Outcome o = through_abi(buffer);
    ASSERT_EQ(o.errors.size(), 1u);
    EXPECT_NE(o.errors[0].find("more than " + std::to_string(kMaxDepth) + " levels"),
              std::string::npos)
        << o.errors[0];
  }
}

// The deepest input the lexer and the input decoder accept comes back nested
// a few levels deeper, inside the generated impls; the answer still decodes
// (to the tools and tests as to the bridge) and holds no error of the
// engine's.
TEST(Limits, AnswersToInputAtTheBoundDecode) {
  struct Case {
    const char* name;
    const char* before;  // the deep part goes between the two
    const char* open;
    const char* core;
    const char* close;
    const char* after;
  };
  const Case cases[] = {
      {"struct format argument", "#[error(\"{}\", ", "(", "1", ")", ")] pub struct Deep;"},
      {"variant format argument", "pub enum Deep { #[error(\"{}\", ", "(", "1", ")", ")] A }"},
      {"from field of a variant", "#[error(\"x\")] pub enum Deep { A(#[from] ", "(", "u8", ")",
       ") }"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // As deep as the lexer allows: one level more is refused.
    size_t n = kMaxDepth;
    LexResult lexed;
    for (;; --n) {
      lexed = lex_text(std::string(c.before) + repeat(c.open, n) + c.core + repeat(c.close, n) +
                       c.after);
      if (lexed.ok()) break;
    }
    EXPECT_GE(n + 3, static_cast<size_t>(kMaxDepth));
    Result<TokenStream> answer = derive_error(lexed.tokens);
    ASSERT_TRUE(answer.ok()) << answer.error().message;
    Outcome o = outcome(answer.value());
    EXPECT_TRUE(o.errors.empty()) << o.errors.front();
    EXPECT_TRUE(o.error_impl);
  }
}

// A buffer that does not decode says why; it never stands for an empty
// answer.
TEST(Limits, AnAnswerThatDoesNotDecodeIsAnError) {
  TokenBuffer unclosed;
  unclosed.open(Delimiter::Brace, Span::call_site());
  Result<TokenStream> decoded = unclosed.to_stream();
  ASSERT_FALSE(decoded.ok());
  EXPECT_NE(decoded.error().message.find("unclosed"), std::string::npos) << decoded.error().message;
}

TEST(Limits, LexerRefusesDeepNesting) {
  for (std::string_view open : {"(", "[", "{"}) {
    std::string close = open == "(" ? ")" : open == "[" ? "]" : "}";
    std::string text = "struct S { f: " + repeat(open, kDeep) + "u8" + repeat(close, kDeep) + " }";
    LexResult lexed = lex_text(text);
    ASSERT_FALSE(lexed.ok()) << open;
    EXPECT_NE(lexed.error->message.find("nested deeper than"), std::string::npos)
        << lexed.error->message;
  }
}

// ---------------------------------------------------------------------------
// A 50 MB file through zarnel-expand, which sits next to the tests' build
// directory. The file is made here, in a temporary directory.

std::filesystem::path expander() {
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  // build/tests/limits_test -> build/zarnel-expand
  return self.parent_path().parent_path() / "zarnel-expand";
}

// Runs `tool args...` with stdout to `out`; returns the exit status, and
// the child's peak memory in `max_rss_kb`.
int run(const std::filesystem::path& tool, const std::vector<std::string>& args,
        const std::filesystem::path& out, long& max_rss_kb) {
  pid_t pid = fork();
  if (pid == 0) {
    FILE* f = std::freopen(out.c_str(), "w", stdout);
    if (f == nullptr) _exit(126);
    std::vector<char*> argv;
    std::string tool_path = tool.string();
    argv.push_back(tool_path.data());
    std::vector<std::string> copies = args;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  max_rss_kb = usage.ru_maxrss;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(Limits, FiftyMegabyteFile) {
  std::filesystem::path tool = expander();
  if (!std::filesystem::exists(tool)) GTEST_SKIP() << "no zarnel-expand at " << tool;
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("zarnel-limits-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::filesystem::path input = dir / "big.rs";
  size_t items = 0;
  {
    std::ofstream f(input);
    // Items that derive, padded with comments and with items that do not, as
    // a large generated file would be. (Mostly comments: the sanitizer build
    // that runs the tests expands about a megabyte of items a second.)
    std::string filler;
    for (int i = 0; i < 8; ++i) filler += "// " + std::string(200, '=') + "\n";
    filler += "fn filler() { let x = [1, 2, 3]; }\n";
    size_t written = 0;
    while (written < 50u * 1024 * 1024) {
      std::string item =
          "#[derive(Debug, Error)]\n#[error(\"item {code} {0}\", code = 7)]\npub struct E" +
          std::to_string(items) + "(u32, #[source] std::io::Error);\n" + filler;
      f << item;
      written += item.size();
      ++items;
    }
  }
  std::filesystem::path output = dir / "out.txt";
  long rss = 0;
  int status = run(tool, {"--plain", input.string()}, output, rss);
  EXPECT_EQ(status, 0);
  std::ifstream f(output);
  size_t lines = 0;
  for (std::string line; std::getline(f, line);) {
    if (!line.empty()) ++lines;
  }
  EXPECT_EQ(lines, items);
  std::printf("50 MB file: %zu items, peak memory of zarnel-expand %ld MB\n", items, rss / 1024);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zarnel
