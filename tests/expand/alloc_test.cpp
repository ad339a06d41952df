// Running out of memory, in both front ends. Every allocation is made to
// fail in turn: through the C entry point each failure must come back as an
// answer that decodes to exactly one compile error saying so (the answer of
// last resort when no allocation succeeds any more), and zarnel-expand must
// exit with status 1 and say so. An exception that escaped either would
// abort the compiler or the tool instead.
//
// The global allocation functions are replaced in this binary only.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "core/wire.h"
#include "src/lib.h"
#include "text/lexer.h"
#include "text/printer.h"
#include "tools/zarnel_expand.h"

namespace {

// Allocations left before one fails; negative while none is to fail.
long g_countdown = -1;
// Whether every allocation after the failing one fails too.
bool g_sticky = false;
// Allocations while counting.
long g_counted = 0;

void* allocate(size_t n) {
  if (g_countdown == 0) {
    if (!g_sticky) g_countdown = -1;
    throw std::bad_alloc();
  }
  if (g_countdown > 0) --g_countdown;
  ++g_counted;
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

void* operator new(size_t n) { return allocate(n); }
void* operator new[](size_t n) { return allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

namespace zarnel {
namespace {

// Makes the allocation after `allowed` more fail (and, sticky, all after
// it) until the guard goes.
class FailingAllocation {
 public:
  FailingAllocation(long allowed, bool sticky) {
    g_sticky = sticky;
    g_countdown = allowed;
  }
  ~FailingAllocation() {
    g_countdown = -1;
    g_sticky = false;
  }
};

// How many allocations `f` makes.
template <class F>
long allocations_of(F&& f) {
  g_counted = 0;
  f();
  return g_counted;
}

constexpr std::string_view kSource = R"(
#[error("read {path}: {source:?} ({}) {code:#x}", .code + 1)]
pub struct ReadError<T: Debug> where T: Send {
    path: std::path::PathBuf,
    #[source]
    source: std::io::Error,
    code: u32,
    marker: Vec<T>,
}
)";

constexpr std::string_view kEnumSource = R"(
pub enum Loader<E> {
    #[error("io {0}")]
    Io(#[from] std::io::Error),
    #[error(transparent)]
    Other(E),
    #[error("no {name}")]
    Missing { name: String, backtrace: std::backtrace::Backtrace },
}
)";

std::string wire_input(std::string_view source) {
  LexResult lexed = lex_text(source);
  EXPECT_TRUE(lexed.ok());
  std::string buffer;
  wire::encode_input(lexed.tokens, buffer);
  return buffer;
}

// The text of the answer `zarnel_derive` gives for `buffer`, decoded with
// allocation working again.
std::string call(const std::string& buffer, long allowed, bool sticky) {
  ZarnelBuffer answer;
  {
    FailingAllocation failing(allowed, sticky);
    answer = zarnel_derive(reinterpret_cast<const uint8_t*>(buffer.data()), buffer.size(),
                           ZARNEL_OPTION_PROVIDE | ZARNEL_OPTION_TEXT_RUNS);
  }
  std::string_view bytes(reinterpret_cast<const char*>(answer.data), answer.len);
  TokenStream tokens;
  std::string error;
  const bool decoded = wire::decode_answer(bytes, tokens, error);
  zarnel_free(answer);
  EXPECT_TRUE(decoded) << error;
  return to_text(tokens);
}

size_t count(std::string_view text, std::string_view part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(OutOfMemory, EveryFailedAllocationThroughTheEntryPointIsOneCompileError) {
  for (std::string_view source : {kSource, kEnumSource}) {
    const std::string buffer = wire_input(source);
    const std::string whole = call(buffer, -1, false);
    ASSERT_EQ(count(whole, "compile_error"), 0u) << whole;
    const long allocations = allocations_of([&] { call(buffer, -1, false); });
    ASSERT_GT(allocations, 5);
    for (bool sticky : {false, true}) {
      for (long k = 0; k < allocations; ++k) {
        SCOPED_TRACE((sticky ? "from allocation " : "allocation ") + std::to_string(k));
        const std::string text = call(buffer, k, sticky);
        // Allocations are made while decoding the answer too, so a late
        // failure may fall past the derive's own: then it expanded.
        if (text == whole) continue;
        EXPECT_EQ(count(text, "compile_error"), 1u) << text;
        EXPECT_NE(text.find("zarnel: out of memory while expanding the derive"), std::string::npos)
            << text;
        EXPECT_EQ(text.find("impl"), std::string::npos) << text;
      }
    }
  }
}

// zarnel-expand with its output in files; the exit status, and what it
// wrote to standard error.
struct ToolRun {
  int status = 0;
  std::string err;
};

std::string read_file(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

ToolRun expand(const std::filesystem::path& dir, const std::string& file, long allowed) {
  std::vector<std::string> args = {"zarnel-expand", "--plain", "--provide", "--paths=core", file};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  std::fflush(stdout);
  std::fflush(stderr);
  const int saved_out = dup(1), saved_err = dup(2);
  std::FILE* out = std::freopen((dir / "out").c_str(), "w", stdout);
  std::FILE* err = std::freopen((dir / "err").c_str(), "w", stderr);
  ToolRun run;
  if (out != nullptr && err != nullptr) {
    FailingAllocation failing(allowed, false);
    run.status = zarnel_expand_main(static_cast<int>(argv.size()), argv.data());
  }
  std::fflush(stdout);
  std::fflush(stderr);
  dup2(saved_out, 1);
  dup2(saved_err, 2);
  close(saved_out);
  close(saved_err);
  run.err = read_file(dir / "err");
  return run;
}

TEST(OutOfMemory, TheExpanderExitsWithStatusOneAndSaysSo) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("zarnel-alloc-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::filesystem::path input = dir / "lib.rs";
  {
    std::ofstream f(input);
    f << "#[derive(Error, Debug)]" << kSource << "#[derive(Error, Debug)]" << kEnumSource;
  }
  const ToolRun whole = expand(dir, input.string(), -1);
  ASSERT_EQ(whole.status, 0) << whole.err;
  const long allocations = allocations_of([&] { expand(dir, input.string(), -1); });
  ASSERT_GT(allocations, 5);
  for (long k = 0; k < allocations; ++k) {
    SCOPED_TRACE("allocation " + std::to_string(k));
    const ToolRun run = expand(dir, input.string(), k);
    // The few allocations after the run's last one in it fail nothing.
    if (run.status == 0) continue;
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "zarnel-expand: out of memory; expand fewer or smaller files at a time\n");
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zarnel
