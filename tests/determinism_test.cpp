// The same input gives byte-identical output, whatever ran before it, in
// whatever order, on whichever thread, in whichever process: the compiler
// caches and compares expansions, so an answer that depended on addresses,
// hash order or earlier inputs would surface as spurious rebuilds and
// diagnostics that move between runs.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/wire.h"
#include "src/lib.h"
#include "text/lexer.h"
#include "text/source_map.h"

namespace zarnel {
namespace {

// Declarations that exercise every part of the derive: inferred bounds over
// many parameters, enums with every attribute, and inputs it refuses.
const char* const kDeclarations[] = {
    R"(#[error("{a} {b:?} {c:#x} {0}", a = self.a.len())]
       pub struct Bounds<'a, 'b: 'a, T: Clone + Debug + 'a, U: ?Sized + Send + Sync,
                         V, W: Iterator<Item = T>, const N: usize, const M: bool>
       where T: Into<String> + PartialEq<V>, V: Default, for<'x> &'x U: Display,
             W::Item: Debug,
       { a: &'a [T; N], b: &'b U, c: V, d: W, e: Box<dyn Fn(&T) -> V + Send + 'a> })",
    R"(pub enum Mixed<E, S: std::error::Error + 'static> where E: Debug {
         #[error("io {0}")] Io(#[from] std::io::Error),
         #[error(transparent)] Other(#[from] Box<dyn std::error::Error + Send + Sync>),
         #[error("source {source}")] Src { #[source] source: S, backtrace: std::backtrace::Backtrace },
         #[error("generic {0:?} {1}")] Gen(E, u8),
         #[error("unit")] Unit,
         #[error("{}", .0.len())] Len(Vec<E>),
       })",
    R"(#[error("{x} then {y} then {x}", y = 3)]
       pub struct Named { x: String, #[source] cause: std::fmt::Error })",
    R"(#[error(transparent)] pub struct Wrap(#[from] anyhow_like::Error);)",
    R"(#[error("tuple {0} {1} {2}")] pub struct Tuple<T, U>(pub T, pub(crate) U, u8)
       where T: Display, U: Display;)",
    R"(#[error("enum-wide {0}")] enum Inherit<'a> { A(&'a str), #[error("own")] B, C(u8) })",
    R"(pub enum Empty {})",
    // Refused: the error and the placeholder impls must be stable too.
    R"(#[error("a union")] pub union Bits { int: u32, float: f32 })",
    R"(pub enum MissingDisplay<T> where T: Clone { #[error("a")] A(T), B })",
    R"(#[error("x")] #[error("y")] struct Twice;)",
    R"(struct Unfinished<T: Clone + > { a: T, b })",
    R"(#[error("{0}")] struct Backtraces(#[backtrace] std::backtrace::Backtrace,
       #[backtrace] std::backtrace::Backtrace);)",
};

// The encoded answer for a declaration lexed afresh, as the bridge would get
// it: the wire bytes carry every span id, call-site runs travel as text.
std::string answer(const char* declaration) {
  SourceMap map;
  LexResult lexed = lex_file(map, map.add_file("d.rs", declaration));
  EXPECT_TRUE(lexed.ok()) << declaration;
  return "Z1" + std::string(derive_error_encoded(lexed.tokens).bytes());
}

std::string answer_through_abi(const char* declaration) {
  SourceMap map;
  LexResult lexed = lex_file(map, map.add_file("d.rs", declaration));
  std::string input;
  wire::encode_input(lexed.tokens, input);
  ZarnelBuffer out = zarnel_derive(reinterpret_cast<const uint8_t*>(input.data()), input.size(),
                                   ZARNEL_OPTION_PROVIDE | ZARNEL_OPTION_TEXT_RUNS);
  std::string bytes(reinterpret_cast<const char*>(out.data), out.len);
  zarnel_free(out);
  return bytes;
}

constexpr size_t kCount = std::size(kDeclarations);

std::vector<std::string> references() {
  std::vector<std::string> out;
  for (const char* d : kDeclarations) out.push_back(answer(d));
  return out;
}

TEST(Determinism, SameBytesInAnyOrder) {
  const std::vector<std::string> expected = references();
  for (size_t i = 0; i < kCount; ++i) {
    EXPECT_EQ(answer_through_abi(kDeclarations[i]), expected[i]) << kDeclarations[i];
  }

  std::vector<size_t> order(kCount);
  for (size_t i = 0; i < kCount; ++i) order[i] = i;
  std::mt19937 rng(20240601);
  for (int round = 0; round < 50; ++round) {
    if (round % 2 == 0) {
      std::shuffle(order.begin(), order.end(), rng);
    } else {
      std::reverse(order.begin(), order.end());
    }
    for (size_t i : order) {
      ASSERT_EQ(answer(kDeclarations[i]), expected[i])
          << "round " << round << ": " << kDeclarations[i];
    }
  }
  // Each one many times in a row, and each after every other one.
  for (size_t i = 0; i < kCount; ++i) {
    for (int k = 0; k < 5; ++k) ASSERT_EQ(answer(kDeclarations[i]), expected[i]);
    for (size_t j = 0; j < kCount; ++j) {
      (void)answer(kDeclarations[j]);
      ASSERT_EQ(answer(kDeclarations[i]), expected[i]);
    }
  }
}

// A compiler may run derives on several threads at once.
TEST(Determinism, SameBytesOnConcurrentThreads) {
  const std::vector<std::string> expected = references();
  std::vector<std::vector<std::string>> got(4);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < got.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 10; ++round) {
        for (size_t k = 0; k < kCount; ++k) {
          size_t i = (k * (t + 1) + round) % kCount;  // each thread its own order
          std::string bytes =
              t % 2 ? answer_through_abi(kDeclarations[i]) : answer(kDeclarations[i]);
          if (bytes != expected[i]) got[t].push_back(kDeclarations[i]);
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (size_t t = 0; t < got.size(); ++t) {
    EXPECT_TRUE(got[t].empty()) << "thread " << t << " differs on " << got[t].front();
  }
}

// ---------------------------------------------------------------------------
// Across processes: zarnel-expand (next to the tests' build directory) over
// the golden inputs, twice, with different environments, so that the stack
// and heap lie elsewhere.

std::filesystem::path expander() {
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return self.parent_path().parent_path() / "zarnel-expand";
}

std::string run_plain(const std::filesystem::path& tool, const std::vector<std::string>& files,
                      const std::filesystem::path& out, const std::string& padding) {
  pid_t pid = fork();
  if (pid == 0) {
    if (std::freopen(out.c_str(), "w", stdout) == nullptr) _exit(126);
    if (std::freopen("/dev/null", "w", stderr) == nullptr) _exit(126);
    setenv("ZARNEL_DETERMINISM_PADDING", padding.c_str(), 1);
    std::vector<std::string> args = {tool.string(), "--plain", "--message-format=short"};
    args.insert(args.end(), files.begin(), files.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status)) << "zarnel-expand did not exit normally";
  std::ifstream f(out);
  std::stringstream text;
  text << f.rdbuf();
  return text.str();
}

TEST(Determinism, SameOutputAcrossProcesses) {
  std::filesystem::path tool = expander();
  if (!std::filesystem::exists(tool)) GTEST_SKIP() << "no zarnel-expand at " << tool;
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(ZARNEL_TEST_DATA "/expand")) {
    if (entry.path().extension() == ".rs") files.push_back(entry.path().string());
  }
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("zarnel-determinism-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::string first = run_plain(tool, files, dir / "a.txt", "");
  std::string second = run_plain(tool, files, dir / "b.txt", std::string(100'000, 'x'));
  std::filesystem::remove_all(dir);
  EXPECT_FALSE(first.empty());
  EXPECT_EQ(first, second);
}

}  // namespace
}  // namespace zarnel
