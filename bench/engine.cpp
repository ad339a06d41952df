// What the compiler pays the engine for, per derive: decode the wire buffer,
// parse, model, validate, expand, encode the answer. Measured through the C
// entry point the bridge calls, on corpora of declarations (one file per
// corpus, declarations separated by a line `// ----`), with a break-down by
// stage, allocation counts and peak live heap per expansion, the lexer beside
// a plain byte scan of the same text, and how cost grows with input size.
//
// Usage: bench-engine --corpus DIR [--no-growth] [google-benchmark flags]
//        bench-engine --corpus DIR --profile=CORPUS:N   (N passes, no timing:
//        for instruction counts under callgrind; CORPUS may be a growth
//        input, KIND@SIZE)
//   DIR holds small.txt, wide.txt, deep.txt, many.txt (missing ones are
//   skipped). After the benchmarks a plain-text report is printed: per corpus
//   ns per declaration, MB/s, allocations and peak memory per expansion; the
//   lexer against its floor; and the growth ratios.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/syntax.h"
#include "core/token.h"
#include "core/wire.h"
#include "src/lib.h"
#include "tests/colliding_names.h"
#include "text/lexer.h"
#include "text/source_map.h"

// ------------------------------------------------------------ heap counting
//
// The global allocation functions are replaced in this binary only. Counting
// is switched on around single untimed expansions, so timed loops pay one
// predictable branch per allocation and nothing else.

namespace heap {
bool tracking = false;
uint64_t allocations = 0;
uint64_t bytes = 0;
int64_t live = 0;  // usable bytes currently held, relative to an arbitrary zero
int64_t peak = 0;

inline void on_alloc(void* p, size_t n) {
  if (!tracking) return;
  ++allocations;
  bytes += n;
  live += static_cast<int64_t>(malloc_usable_size(p));
  if (live > peak) peak = live;
}
inline void on_free(void* p) {
  if (tracking && p) live -= static_cast<int64_t>(malloc_usable_size(p));
}

struct Sample {
  uint64_t allocations = 0;
  uint64_t bytes = 0;
  int64_t peak = 0;  // peak live bytes above the level at the start
};

template <class F>
Sample measure(F&& f) {
  allocations = bytes = 0;
  live = peak = 0;
  tracking = true;
  f();
  tracking = false;
  return Sample{allocations, bytes, peak};
}
}  // namespace heap

static void* counted_alloc(size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  heap::on_alloc(p, n);
  return p;
}
static void* counted_alloc_aligned(size_t n, std::align_val_t al) {
  size_t a = static_cast<size_t>(al);
  void* p = std::aligned_alloc(a, (n + a - 1) / a * a);
  if (!p) throw std::bad_alloc();
  heap::on_alloc(p, n);
  return p;
}
static void counted_free(void* p) noexcept {
  heap::on_free(p);
  std::free(p);
}

void* operator new(size_t n) { return counted_alloc(n); }
void* operator new[](size_t n) { return counted_alloc(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept {
  try {
    return counted_alloc(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](size_t n, const std::nothrow_t&) noexcept {
  try {
    return counted_alloc(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new(size_t n, std::align_val_t al) { return counted_alloc_aligned(n, al); }
void* operator new[](size_t n, std::align_val_t al) { return counted_alloc_aligned(n, al); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, size_t) noexcept { counted_free(p); }
void operator delete[](void* p, size_t) noexcept { counted_free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { counted_free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { counted_free(p); }
void operator delete(void* p, std::align_val_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { counted_free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { counted_free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { counted_free(p); }

// ------------------------------------------------------------------ inputs

namespace {

struct Decl {
  std::string text;  // source text of the declaration
  std::string wire;  // its tokens as the bridge would send them
  size_t tokens = 0;
};

struct Corpus {
  std::string name;
  std::string text;  // the whole file, for the lexer benchmarks
  std::vector<Decl> decls;
  size_t text_bytes = 0;  // sum of the declarations' text
  size_t wire_bytes = 0;
  size_t tokens = 0;
  size_t failed = 0;  // declarations whose answer is a compile error
  heap::Sample heap_total;
  int64_t peak_max = 0;
};

size_t count_tokens(const zarnel::TokenStream& ts) {
  size_t n = 0;
  for (const auto& t : ts) {
    n += t.is_group() ? 2 + count_tokens(t.stream) : 1;
  }
  return n;
}

bool mentions_compile_error(const zarnel::TokenStream& ts) {
  for (const auto& t : ts) {
    if (t.is_keyword("compile_error")) return true;
    if (t.is_group() && mentions_compile_error(t.stream)) return true;
  }
  return false;
}

// Lexes with a source map so every token gets its own span id, as the bridge
// numbers them; the wire buffer then has realistic varint widths.
bool make_decl(std::string text, Decl& out, std::string& why) {
  zarnel::SourceMap map;
  uint32_t file = map.add_file("decl.rs", text);
  auto lexed = zarnel::lex_file(map, file);
  if (!lexed.ok()) {
    why = "does not lex: " + lexed.error->message;
    return false;
  }
  out.text = std::move(text);
  out.wire.clear();
  zarnel::wire::encode_input(lexed.tokens, out.wire);
  out.tokens = count_tokens(lexed.tokens);
  return true;
}

// Runs one expansion and reports whether it produced real impls.
bool expands(const Decl& d, std::string* first_line = nullptr) {
  auto buf = zarnel_derive(reinterpret_cast<const uint8_t*>(d.wire.data()), d.wire.size(),
                           ZARNEL_OPTION_PROVIDE | ZARNEL_OPTION_TEXT_RUNS);
  zarnel::TokenStream answer;
  std::string error;
  bool ok =
      zarnel::wire::decode_answer(
          std::string_view(reinterpret_cast<const char*>(buf.data), buf.len), answer, error) &&
      !mentions_compile_error(answer);
  if (!ok && first_line) {
    // The message is the string literal inside compile_error! { ... }.
    std::string_view bytes(reinterpret_cast<const char*>(buf.data), buf.len);
    auto q = bytes.find('"');
    *first_line = q == std::string_view::npos ? std::string("undecodable answer: ") + error
                                              : std::string(bytes.substr(q, 160));
  }
  zarnel_free(buf);
  return ok;
}

void expand_once(const Decl& d) {
  auto buf = zarnel_derive(reinterpret_cast<const uint8_t*>(d.wire.data()), d.wire.size(),
                           ZARNEL_OPTION_PROVIDE | ZARNEL_OPTION_TEXT_RUNS);
  benchmark::DoNotOptimize(buf.data);
  zarnel_free(buf);
}

std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> items(1);
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::string_view t = line;
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == '\r'))
      t.remove_suffix(1);
    if (t == "// ----") {
      items.emplace_back();
    } else {
      items.back() += line;
      items.back() += '\n';
    }
  }
  std::erase_if(items, [](const std::string& s) {
    return s.find_first_not_of(" \t\r\n") == std::string::npos;
  });
  return items;
}

void finish(Corpus& c) {
  for (auto& d : c.decls) {
    c.text_bytes += d.text.size();
    c.wire_bytes += d.wire.size();
    c.tokens += d.tokens;
  }
  std::string why;
  for (auto& d : c.decls) {
    std::string msg;
    if (!expands(d, &msg)) {
      if (c.failed++ == 0) why = msg;
    }
  }
  if (c.failed) {
    std::fprintf(stderr,
                 "bench-engine: %s: %zu of %zu declarations expand to a "
                 "compile error, e.g. %s\n",
                 c.name.c_str(), c.failed, c.decls.size(), why.c_str());
  }
  // Warm up allocator caches first, so the counts are those of steady state.
  for (auto& d : c.decls) expand_once(d);
  for (auto& d : c.decls) {
    auto s = heap::measure([&] { expand_once(d); });
    c.heap_total.allocations += s.allocations;
    c.heap_total.bytes += s.bytes;
    c.heap_total.peak += s.peak;
    c.peak_max = std::max(c.peak_max, s.peak);
  }
}

std::vector<std::unique_ptr<Corpus>> g_corpora;

bool load_corpus(const std::string& dir, const std::string& name) {
  std::ifstream f(dir + "/" + name + ".txt", std::ios::binary);
  if (!f) return false;
  auto c = std::make_unique<Corpus>();
  c->name = name;
  c->text.assign(std::istreambuf_iterator<char>(f), {});
  for (auto& item : split(c->text)) {
    Decl d;
    std::string why;
    if (!make_decl(std::move(item), d, why)) {
      std::fprintf(stderr, "bench-engine: %s: a declaration %s\n", name.c_str(), why.c_str());
      continue;
    }
    c->decls.push_back(std::move(d));
  }
  finish(*c);
  g_corpora.push_back(std::move(c));
  return true;
}

// ------------------------------------------------------- generated inputs
//
// Growth cases: the same shape at two sizes; linear cost means the larger
// costs about (size ratio) times the smaller.

std::string gen_variants(int n) {
  std::string s = "pub enum Wide {\n";
  for (int i = 0; i < n; ++i) {
    s += "    #[error(\"failed with {code}\")]\n";
    s += "    V" + std::to_string(i) + " { code: u32 },\n";
  }
  return s + "}\n";
}

std::string gen_fields(int n) {
  std::string s = "#[error(\"wide struct {f0}\")]\npub struct Wide {\n";
  for (int i = 0; i < n; ++i) s += "    f" + std::to_string(i) + ": u32,\n";
  return s + "}\n";
}

std::string gen_placeholders(int n) {
  static const char* kRefs[] = {"{name}", "{line}", "{code:#x}", "{path:?}"};
  std::string fmt;
  for (int i = 0; i < n; ++i) {
    fmt += kRefs[i % 4];
    fmt += ' ';
  }
  return "#[error(\"" + fmt +
         "\")]\npub struct Many {\n    name: String,\n    line: u32,\n"
         "    code: i32,\n    path: std::path::PathBuf,\n}\n";
}

// Explicit named arguments, each read once: `{a0}{a1}...", a0 = 0, a1 = 1, ...`.
std::string gen_named_args(int n) {
  std::string fmt, args;
  for (int i = 0; i < n; ++i) {
    const std::string name = "a" + std::to_string(i);
    fmt += "{" + name + "}";
    args += ", " + name + " = " + std::to_string(i);
  }
  return "#[error(\"" + fmt + "\"" + args + ")]\npub struct Named;\n";
}

// Fields whose names' FNV-1a hashes agree in their low 14 bits, each read by
// the message: the names an unmixed hash table would keep in one run.
std::string gen_colliding_fields(int n) {
  static const std::vector<std::string> kNames =
      zarnel::testing::names_colliding_in_low_bits(20000, 14);
  std::string fmt, fields;
  for (int i = 0; i < n && i < static_cast<int>(kNames.size()); ++i) {
    fmt += "{" + kNames[i] + "}";
    fields += "    " + kNames[i] + ": u32,\n";
  }
  return "#[error(\"" + fmt + "\")]\npub struct Colliding {\n" + fields + "}\n";
}

std::string gen_nesting(int depth) {
  std::string ty = "u32";
  static const char* kWrap[] = {"Box", "Option", "Vec"};
  for (int i = 0; i < depth; ++i) ty = std::string(kWrap[i % 3]) + "<" + ty + ">";
  return "#[error(\"deep {payload:?}\")]\npub struct Deep {\n    payload: " + ty + ",\n}\n";
}

struct GrowthCase {
  std::string kind;
  int small = 0;
  int large = 0;
  Decl small_decl, large_decl;
  heap::Sample small_heap, large_heap;
  bool ok = true;
  std::string note;
};

std::vector<std::unique_ptr<GrowthCase>> g_growth;

void add_growth(std::string kind, int small, int large, std::string (*gen)(int)) {
  auto g = std::make_unique<GrowthCase>();
  g->kind = std::move(kind);
  g->small = small;
  g->large = large;
  std::string why;
  if (!make_decl(gen(small), g->small_decl, why) || !make_decl(gen(large), g->large_decl, why)) {
    g->ok = false;
    g->note = why;
  }
  std::string msg;
  if (g->ok && (!expands(g->small_decl, &msg) || !expands(g->large_decl, &msg))) {
    g->ok = false;
    g->note = "expands to a compile error: " + msg;
  }
  if (g->ok) {
    expand_once(g->small_decl);
    g->small_heap = heap::measure([&] { expand_once(g->small_decl); });
    g->large_heap = heap::measure([&] { expand_once(g->large_decl); });
  }
  g_growth.push_back(std::move(g));
}

// The deepest nesting near the engine's cap that still expands: the cap
// counts every level of the walk, so a type alone gets slightly fewer.
int deepest_accepted(int want) {
  for (int d = want; d > want - 50; --d) {
    Decl probe;
    std::string why;
    if (make_decl(gen_nesting(d), probe, why) && expands(probe)) return d;
  }
  return want;
}

// -------------------------------------------------------------- benchmarks

void BM_Derive(benchmark::State& state, const Corpus* c) {
  for (auto _ : state) {
    for (const auto& d : c->decls) expand_once(d);
  }
  const double n = static_cast<double>(c->decls.size());
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(c->decls.size()));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(c->text_bytes));
  state.counters["decls"] = n;
  state.counters["allocs_per_decl"] = c->heap_total.allocations / n;
  state.counters["alloc_bytes_per_decl"] = c->heap_total.bytes / n;
  state.counters["peak_bytes_mean"] = c->heap_total.peak / n;
  state.counters["peak_bytes_max"] = static_cast<double>(c->peak_max);
  state.counters["tokens_per_decl"] = c->tokens / n;
  state.counters["wire_bytes_per_decl"] = c->wire_bytes / n;
  state.counters["failed"] = static_cast<double>(c->failed);
}

// Stages, to see where the whole path's time goes.
void BM_StageDecode(benchmark::State& state, const Corpus* c) {
  for (auto _ : state) {
    for (const auto& d : c->decls) {
      zarnel::TokenStream ts;
      std::string err;
      zarnel::wire::decode_input(d.wire, ts, err);
      benchmark::DoNotOptimize(ts);
    }
  }
  state.counters["decls"] = static_cast<double>(c->decls.size());
}

std::vector<zarnel::TokenStream> decoded(const Corpus* c) {
  std::vector<zarnel::TokenStream> out;
  for (const auto& d : c->decls) {
    zarnel::TokenStream ts;
    std::string err;
    zarnel::wire::decode_input(d.wire, ts, err);
    out.push_back(std::move(ts));
  }
  return out;
}

void BM_StageParse(benchmark::State& state, const Corpus* c) {
  auto inputs = decoded(c);
  for (auto _ : state) {
    for (const auto& ts : inputs) {
      auto decl = zarnel::syntax::parse_declaration(ts);
      benchmark::DoNotOptimize(decl);
    }
  }
  state.counters["decls"] = static_cast<double>(c->decls.size());
}

// Parse, model, validate and expand, straight into the answer's encoding.
void BM_StageDerive(benchmark::State& state, const Corpus* c) {
  auto inputs = decoded(c);
  for (auto _ : state) {
    for (const auto& ts : inputs) {
      auto out = zarnel::derive_error_encoded(ts);
      benchmark::DoNotOptimize(out);
    }
  }
  state.counters["decls"] = static_cast<double>(c->decls.size());
}

void BM_LexText(benchmark::State& state, const Corpus* c) {
  for (auto _ : state) {
    auto r = zarnel::lex_text(c->text);
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(c->text.size()));
}

void BM_LexFile(benchmark::State& state, const Corpus* c) {
  for (auto _ : state) {
    zarnel::SourceMap map;
    auto file = map.add_file("corpus.rs", c->text);
    auto r = zarnel::lex_file(map, file);
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(c->text.size()));
}

// Floors for the lexer: the cheapest whole-text passes there are.
void BM_ScanNewlines(benchmark::State& state, const Corpus* c) {
  for (auto _ : state) {
    auto n = std::count(c->text.begin(), c->text.end(), '\n');
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(c->text.size()));
}

void BM_SumBytes(benchmark::State& state, const Corpus* c) {
  for (auto _ : state) {
    uint64_t sum = 0;
    for (unsigned char b : c->text) sum += b;
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(c->text.size()));
}

void BM_Growth(benchmark::State& state, const Decl* d, const heap::Sample* h) {
  for (auto _ : state) expand_once(*d);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(d->text.size()));
  state.counters["allocs"] = static_cast<double>(h->allocations);
  state.counters["peak_bytes"] = static_cast<double>(h->peak);
}

// Growth compares two sizes of one shape, so it is timed by CPU time (a
// descheduled thread does not count) and repeated more, keeping the fastest.
constexpr int kGrowthRepetitions = 9;

double min_of(const std::vector<double>& v) {
  return v.empty() ? 0 : *std::min_element(v.begin(), v.end());
}

// ------------------------------------------------------------------ report

// Keeps every run's adjusted real time (ns per iteration) by name, for the
// plain-text report after the tables.
class Capture : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> ns;       // median when repeated
  std::map<std::string, double> fastest;  // min of the repetitions

  void ReportRuns(const std::vector<Run>& reports) override {
    for (const auto& r : reports) {
      if (r.error_occurred) continue;
      std::string name = r.benchmark_name();
      // Real-time runs carry a "/real_time" suffix before any aggregate's;
      // the others are timed by the thread's CPU time.
      bool real = false;
      if (auto at = name.find("/real_time"); at != std::string::npos) {
        name.erase(at, 10);
        real = true;
      }
      // A benchmark with its own repetition count carries "/repeats:N".
      if (auto at = name.find("/repeats:"); at != std::string::npos) {
        auto end = name.find_first_not_of("0123456789", at + 9);
        name.erase(at, end == std::string::npos ? std::string::npos : end - at);
      }
      double t = real ? r.GetAdjustedRealTime() : r.GetAdjustedCPUTime();
      switch (r.time_unit) {
        case benchmark::kSecond: t *= 1e9; break;
        case benchmark::kMillisecond: t *= 1e6; break;
        case benchmark::kMicrosecond: t *= 1e3; break;
        default: break;
      }
      if (r.run_type == Run::RT_Aggregate) {
        // Repeated: the median of the repetitions stands for the benchmark;
        // the fastest is kept too, the figure least disturbed by other load.
        auto base = name.substr(0, name.rfind('_'));
        if (r.aggregate_name == "min") fastest[base] = t;
        if (r.aggregate_name != "median") continue;
        ns[base] = t;
        from_median_[base] = true;
      } else if (!from_median_.count(name)) {
        ns[name] = t;
      }
    }
    ConsoleReporter::ReportRuns(reports);
  }

 private:
  std::map<std::string, bool> from_median_;
};

double get(const Capture& cap, const std::string& name) {
  auto it = cap.ns.find(name);
  return it == cap.ns.end() ? 0 : it->second;
}

void report(const Capture& cap) {
  std::printf("\n== zarnel engine report ==\n");
  std::printf("%-6s %6s %9s %9s %11s %8s %9s %10s %10s %7s\n", "corpus", "decls", "tok/decl",
              "ns/decl", "MB/s(text)", "allocs", "alloc KB", "peak KB", "peakmax KB", "failed");
  for (const auto& c : g_corpora) {
    const double n = static_cast<double>(c->decls.size());
    const double t = get(cap, "derive/" + c->name);
    if (n == 0 || t == 0) continue;
    std::printf("%-6s %6zu %9.1f %9.0f %11.1f %8.1f %9.2f %10.2f %10.2f %7zu\n", c->name.c_str(),
                c->decls.size(), c->tokens / n, t / n, c->text_bytes / (t / 1e9) / 1e6,
                c->heap_total.allocations / n, c->heap_total.bytes / n / 1024,
                c->heap_total.peak / n / 1024, c->peak_max / 1024.0, c->failed);
  }
  // The same figures in one line each, for bench/summary.py.
  for (const auto& c : g_corpora) {
    const double n = static_cast<double>(c->decls.size());
    const double t = get(cap, "derive/" + c->name);
    if (n == 0 || t == 0) continue;
    std::printf("CORPUS %s %zu %.1f %.4f %.2f %.1f %.1f %.0f %zu\n", c->name.c_str(),
                c->decls.size(), t / n, c->text_bytes / (t / 1e9) / 1e6,
                c->heap_total.allocations / n, c->heap_total.bytes / n, c->heap_total.peak / n,
                static_cast<double>(c->peak_max), c->failed);
  }
  std::printf(
      "\nstages, ns per declaration (decode input / parse / parse+model+expand into answer "
      "bytes):\n");
  for (const auto& c : g_corpora) {
    const double n = static_cast<double>(c->decls.size());
    if (n == 0) continue;
    std::printf("  %-6s %9.0f %9.0f %9.0f   whole path %9.0f\n", c->name.c_str(),
                get(cap, "stage_decode/" + c->name) / n, get(cap, "stage_parse/" + c->name) / n,
                get(cap, "stage_derive/" + c->name) / n, get(cap, "derive/" + c->name) / n);
  }
  std::printf(
      "\nlexer, MB/s (lex_text: call-site spans; lex_file: with a span table) against byte scans "
      "of the same text:\n");
  for (const auto& c : g_corpora) {
    auto mbs = [&](const std::string& b) {
      double t = get(cap, b + "/" + c->name);
      return t ? c->text.size() / (t / 1e9) / 1e6 : 0.0;
    };
    double lt = mbs("lex_text"), lf = mbs("lex_file"), nl = mbs("scan_newlines"),
           sb = mbs("sum_bytes");
    std::printf(
        "  %-6s lex_text %8.1f  lex_file %8.1f  count-newlines %8.1f  sum-bytes %8.1f  "
        "lex_text/sum-bytes %.3f\n",
        c->name.c_str(), lt, lf, nl, sb, sb ? lt / sb : 0);
    std::printf("LEX %s %.2f %.2f %.2f %.2f\n", c->name.c_str(), lt, lf, nl, sb);
  }
  std::printf(
      "\ngrowth (fastest CPU time of the large input over the small; linear is the size ratio, "
      "target <= 1.1x that):\n");
  for (const auto& g : g_growth) {
    if (!g->ok) {
      std::printf("  %-12s %6d -> %6d  not measured: %s\n", g->kind.c_str(), g->small, g->large,
                  g->note.c_str());
      continue;
    }
    // Both sizes from the fastest repetition: on a shared machine the two
    // medians can be disturbed differently, which skews their ratio.
    auto best = [&](int size) {
      auto name = "growth/" + g->kind + "/" + std::to_string(size);
      auto it = cap.fastest.find(name);
      return it != cap.fastest.end() ? it->second : get(cap, name);
    };
    double a = best(g->small);
    double b = best(g->large);
    double size = static_cast<double>(g->large) / g->small;
    double ratio = a ? b / a : 0;
    std::printf(
        "  %-12s %6d -> %6d  %10.0f ns -> %12.0f ns  ratio %6.2fx  target <= %5.2fx  %s  allocs "
        "%llu -> %llu  peak %.0f -> %.0f KB\n",
        g->kind.c_str(), g->small, g->large, a, b, ratio, 1.1 * size,
        ratio == 0            ? "n/a"
        : ratio <= 1.1 * size ? "pass"
                              : "FAIL",
        static_cast<unsigned long long>(g->small_heap.allocations),
        static_cast<unsigned long long>(g->large_heap.allocations), g->small_heap.peak / 1024.0,
        g->large_heap.peak / 1024.0);
    std::printf("GROWTH %s %d %d %.1f %.1f %.4f %.4f\n", g->kind.c_str(), g->small, g->large, a, b,
                ratio, 1.1 * size);
  }
}

// A fixed amount of work outside the benchmark library, for instruction
// counts under callgrind: N passes of the whole path over one corpus, or
// over one generated growth input (KIND@SIZE, e.g. variants@20000).
int run_profile(const std::string& request) {
  auto colon = request.find(':');
  std::string name = request.substr(0, colon);
  int passes = colon == std::string::npos ? 1 : std::atoi(request.c_str() + colon + 1);
  std::vector<const Decl*> decls;
  Decl generated;
  if (auto at = name.find('@'); at != std::string::npos) {
    std::string kind = name.substr(0, at);
    int size = std::atoi(name.c_str() + at + 1);
    std::string (*gen)(int) = kind == "variants"           ? gen_variants
                              : kind == "fields"           ? gen_fields
                              : kind == "placeholders"     ? gen_placeholders
                              : kind == "named_args"       ? gen_named_args
                              : kind == "colliding_fields" ? gen_colliding_fields
                              : kind == "nesting"          ? +[](int d) { return gen_nesting(d); }
                                                           : nullptr;
    std::string why;
    if (gen == nullptr || size <= 0 || !make_decl(gen(size), generated, why)) {
      std::fprintf(stderr, "bench-engine: cannot make growth input %s %s\n", name.c_str(),
                   why.c_str());
      return 2;
    }
    decls.push_back(&generated);
  } else {
    for (const auto& c : g_corpora) {
      if (c->name != name) continue;
      for (const auto& d : c->decls) decls.push_back(&d);
    }
    if (decls.empty()) {
      std::fprintf(stderr, "bench-engine: no corpus named %s\n", name.c_str());
      return 2;
    }
  }
  // One derive first, whatever the passes: the templates are compiled on
  // first use, and a count over N passes minus one over none then leaves
  // that one-time cost out.
  expand_once(*decls.front());
  for (int i = 0; i < passes; ++i) {
    for (const Decl* d : decls) expand_once(*d);
  }
  std::printf("profile: %d passes over %s, %zu derives\n", passes, name.c_str(),
              static_cast<size_t>(passes) * decls.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Inside rustc the engine's allocations are served by the compiler's own
  // allocator, not glibc's. glibc's adaptive heap trimming gives memory back
  // after each large expansion and faults it in again on the next (seen as
  // thousands of brk calls and a 20,000-variant expansion timing 2x slow, or
  // not, depending on the heap's layout): fixed thresholds keep the growth
  // figures about the engine.
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  std::string dir;
  bool growth = true;
  std::string profile;  // CORPUS:N
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--corpus" && i + 1 < argc) {
      dir = argv[++i];
    } else if (a.starts_with("--corpus=")) {
      dir = std::string(a.substr(9));
    } else if (a.starts_with("--profile=")) {
      profile = std::string(a.substr(10));
      growth = false;
    } else if (a == "--no-growth") {
      // Skips building the growth inputs: profiles of the corpora stay clean.
      growth = false;
    } else {
      rest.push_back(argv[i]);
    }
  }
  if (dir.empty()) {
    std::fprintf(stderr, "usage: bench-engine --corpus DIR [benchmark flags]\n");
    return 2;
  }
  int n = 0;
  for (const char* name : {"small", "wide", "deep", "many"}) n += load_corpus(dir, name);
  if (n == 0 && profile.find('@') == std::string::npos) {
    std::fprintf(stderr, "bench-engine: no corpus .txt files in %s\n", dir.c_str());
    return 2;
  }
  if (!profile.empty()) return run_profile(profile);
  if (growth) {
    add_growth("variants", 2000, 20000, gen_variants);
    add_growth("fields", 2000, 20000, gen_fields);
    add_growth("placeholders", 2000, 20000, gen_placeholders);
    add_growth("named_args", 2000, 20000, gen_named_args);
    add_growth("colliding_fields", 2000, 20000, gen_colliding_fields);
    // Nesting at the cap's end: the deepest accepted depth near 1,000.
    static int big = 0;
    big = deepest_accepted(1000);
    static int small = big / 10;
    add_growth(
        "nesting", small, big, +[](int d) { return gen_nesting(d); });
  }

  for (const auto& c : g_corpora) {
    const Corpus* p = c.get();
    benchmark::RegisterBenchmark(("derive/" + c->name).c_str(), BM_Derive, p)->UseRealTime();
    benchmark::RegisterBenchmark(("stage_decode/" + c->name).c_str(), BM_StageDecode, p)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("stage_parse/" + c->name).c_str(), BM_StageParse, p)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("stage_derive/" + c->name).c_str(), BM_StageDerive, p)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("lex_text/" + c->name).c_str(), BM_LexText, p)->UseRealTime();
    benchmark::RegisterBenchmark(("lex_file/" + c->name).c_str(), BM_LexFile, p)->UseRealTime();
    benchmark::RegisterBenchmark(("scan_newlines/" + c->name).c_str(), BM_ScanNewlines, p)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("sum_bytes/" + c->name).c_str(), BM_SumBytes, p)->UseRealTime();
  }
  for (const auto& g : g_growth) {
    if (!g->ok) continue;
    benchmark::RegisterBenchmark(("growth/" + g->kind + "/" + std::to_string(g->small)).c_str(),
                                 BM_Growth, &g->small_decl, &g->small_heap)
        ->Repetitions(kGrowthRepetitions)
        ->ComputeStatistics("min", min_of);
    benchmark::RegisterBenchmark(("growth/" + g->kind + "/" + std::to_string(g->large)).c_str(),
                                 BM_Growth, &g->large_decl, &g->large_heap)
        ->Repetitions(kGrowthRepetitions)
        ->ComputeStatistics("min", min_of);
  }

  int bargc = static_cast<int>(rest.size());
  benchmark::Initialize(&bargc, rest.data());
  if (benchmark::ReportUnrecognizedArguments(bargc, rest.data())) return 2;
  Capture cap;
  benchmark::RunSpecifiedBenchmarks(&cap);
  report(cap);
  benchmark::Shutdown();
  return 0;
}
