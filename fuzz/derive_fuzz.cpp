// The whole derive on declarations. An input is the source text of one
// derive input (the item without its derive attribute). A custom mutator
// keeps inputs lexable: it lexes the text, edits the token trees (deletes,
// duplicates, swaps and moves trees and attributes, inserts snippets of
// derive syntax, wraps and unwraps groups, edits format strings), and prints
// the result back as text. Byte-level mutation still happens now and then,
// for what token edits cannot reach.
//
// For every input that lexes:
//   - the derive answers with tokens that decode, and answers exactly the
//     same bytes again through the C entry point;
//   - the answer uses only the input's span ids, decodes after encoding,
//     holds only identifiers and literals the host can make, prints to text
//     that lexes back to the same tokens;
//   - at most one compile error, unless the input itself names one.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/literal.h"
#include "core/wire.h"
#include "fuzz/common.h"
#include "src/lib.h"
#include "text/lexer.h"
#include "text/printer.h"
#include "text/source_map.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

namespace {

using namespace zarnel;

// ---------------------------------------------------------------------------
// The harness.

void run(std::string_view text) {
  SourceMap map;
  uint32_t file = map.add_file("fuzz.rs", std::string(text));
  LexResult lexed = lex_file(map, file);
  if (!lexed.ok()) return;  // the lexer target covers what does not lex
  const TokenStream& input = lexed.tokens;

  Result<TokenStream> expanded = derive_error(input);
  fuzz::check(expanded.ok(), "the answer does not decode",
              expanded ? std::string_view() : std::string_view(expanded.error().message));
  const TokenStream& first = expanded.value();
  const std::string first_bytes = "Z1" + std::string(derive_error_encoded(input).bytes());

  // The second run, through the C entry point, checks determinism too.
  std::string buffer;
  wire::encode_input(input, buffer);
  TokenStream second;
  std::string through_abi = fuzz::call_engine(buffer, &second);
  fuzz::check(through_abi == first_bytes, "the C entry point answers other bytes than derive_error",
              to_text(first) + "\n  then\n" + to_text(second));

  std::unordered_set<uint32_t> spans{0};
  fuzz::collect_spans(input, spans);
  fuzz::check_spans_from(first, spans);

  fuzz::check_leaves(first);
  fuzz::check_reprint(first, "the expansion does not reprint");
  (void)to_source(first);

  if (fuzz::count_ident(input, "compile_error") == 0) {
    fuzz::check(fuzz::count_ident(first, "compile_error") <= 1, "more than one compile error",
                to_text(first));
  }
}

// ---------------------------------------------------------------------------
// A mutable copy of a token tree.

struct Node {
  bool group = false;
  Delimiter delimiter = Delimiter::None;
  TokenTree leaf;          // when not a group
  std::vector<Node> kids;  // when a group
};
using Seq = std::vector<Node>;

Seq from_stream(const TokenStream& s) {
  Seq out;
  out.reserve(s.size());
  for (const TokenTree& t : s) {
    Node n;
    if (t.is_group()) {
      n.group = true;
      n.delimiter = t.delimiter;
      n.kids = from_stream(t.stream);
    } else {
      n.leaf = t;
    }
    out.push_back(std::move(n));
  }
  return out;
}

TokenStream to_stream(const Seq& seq) {
  TokenStream out;
  out.reserve(seq.size());
  for (const Node& n : seq) {
    if (n.group) {
      out.push(TokenTree::group(n.delimiter, to_stream(n.kids), Span::call_site()));
    } else {
      out.push(n.leaf);
    }
  }
  return out;
}

void all_seqs(Seq& seq, std::vector<Seq*>& out) {
  out.push_back(&seq);
  for (Node& n : seq) {
    if (n.group) all_seqs(n.kids, out);
  }
}

void all_nodes(Seq& seq, std::vector<Node*>& out) {
  for (Node& n : seq) {
    out.push_back(&n);
    if (n.group) all_nodes(n.kids, out);
  }
}

// Pieces of derive syntax worth splicing in anywhere.
const char* const kSnippets[] = {
    "#[error(\"{0}\")]",
    "#[error(\"{}\", x)]",
    "#[error(\"{x:?} {y:#x}\")]",
    "#[error(\"{0.1} {r#type}\", r#type = 1)]",
    "#[error(transparent)]",
    "#[error(\"{self}\")]",
    "#[error(\"{:>width$}\", a, width = 3)]",
    "#[error(fmt = path::to)]",
    "#[error]",
    "#[error = \"x\"]",
    "#[error()]",
    "#[from]",
    "#[source]",
    "#[backtrace]",
    "#[from(x)]",
    "#[doc = \"d\"]",
    "#[cfg(any())]",
    "#[error(\"{}\", .0)]",
    "#[error(\"{a}\", a = .field)]",
    "pub",
    "pub(crate)",
    "pub(in self::x)",
    "r#type",
    "Self",
    "self",
    "source",
    "backtrace",
    "from",
    "error",
    "transparent",
    "dyn",
    "impl",
    "for<'a>",
    "'a",
    "'static",
    "?Sized",
    "where",
    "where T: Clone,",
    "<T>",
    "<'a, T: Debug + 'a, const N: usize = 3>",
    "<E: std::error::Error>",
    "T",
    "E",
    "u8",
    "String",
    "Box<dyn std::error::Error + Send + 'static>",
    "std::io::Error",
    "Backtrace",
    "std::backtrace::Backtrace",
    "Option<Backtrace>",
    "&'a str",
    "[u8; 4]",
    "fn(u8) -> u8",
    "(u8, T)",
    "<T as Trait>::Assoc",
    "Vec<Vec<T>>",
    "impl Fn() + 'a",
    "dyn for<'a> Fn(&'a u8) -> &'a u8",
    "!",
    "_",
    "m!(x)",
    "source: E,",
    "backtrace: Backtrace,",
    "#[from] source: std::io::Error,",
    "x: u8,",
    "A,",
    "B(u8),",
    "C { x: u8 },",
    "= 1",
    "= -1 << 3",
    "= { 1 + 2 }",
    ",",
    ";",
    ":",
    "::",
    "<",
    ">",
    "=",
    "#",
    "!",
    "->",
    "=>",
    "&",
    "+",
    "*",
    "struct",
    "enum",
    "union",
    "0",
    "1",
    "4294967296",
    "1u8",
    "1.0",
    "'c'",
    "b\"x\"",
    "c\"x\"",
    "r#\"raw {0}\"#",
    "\"{}\"",
    "\"{{}}\"",
    "\"{0:?}\"",
    "\"{source}\"",
    "\"{backtrace}\"",
    "\"{:#?}\"",
};

// Pieces of format strings; none holds a quote or a backslash, so any of
// them can go anywhere inside a plain or raw string.
const char* const kFormatPieces[] = {
    "{",      "}",     "{{",      "}}",       "{}",
    "{0}",    "{1}",   "{x}",     "{:?}",     "{0:#x}",
    "{x:>8}", "{:w$}", "{0:.1$}", "{:.*}",    "{r#type}",
    "{self}", "{0.0}", "{x.y}",   "{source}", "{backtrace}",
    "{:#?}",  "{é}",   "{_}",     "{0:e}",    "{:<width$.prec$}",
    ":",      "$",     ".",       "x",        "\xF0\x9F\x98\x80",
};

const std::vector<Seq>& snippets() {
  static const std::vector<Seq> cache = [] {
    std::vector<Seq> out;
    for (const char* s : kSnippets) {
      LexResult lexed = lex_text(s);
      if (!lexed.ok()) fuzz::fail("a snippet does not lex", s);
      out.push_back(from_stream(lexed.tokens));
    }
    return out;
  }();
  return cache;
}

class Mutator {
 public:
  explicit Mutator(unsigned seed) : rng_(seed) {}

  size_t below(size_t n) { return n == 0 ? 0 : rng_() % n; }
  bool chance(unsigned in) { return rng_() % in == 0; }

  // One token-level edit; false when it found nothing to edit.
  bool mutate(Seq& root) {
    std::vector<Seq*> seqs;
    all_seqs(root, seqs);
    Seq& seq = *seqs[below(seqs.size())];
    switch (below(13)) {
      case 0: return erase(seq, 1);
      case 1: return erase(seq, 1 + below(4));
      case 2: return duplicate(seq);
      case 3: return swap(seq);
      case 4:
      case 5: return insert_snippet(seq);
      case 6: return copy_from(root, seq);
      case 7: return wrap(seq);
      case 8: return unwrap(seq);
      case 9: return redelimit(seq);
      case 10: return edit_literal(root);
      case 11: return rename(root);
      default: return move_attribute(root);
    }
  }

 private:
  bool erase(Seq& seq, size_t n) {
    if (seq.empty()) return false;
    size_t at = below(seq.size());
    n = std::min(n, seq.size() - at);
    seq.erase(seq.begin() + static_cast<std::ptrdiff_t>(at),
              seq.begin() + static_cast<std::ptrdiff_t>(at + n));
    return true;
  }

  bool duplicate(Seq& seq) {
    if (seq.empty()) return false;
    size_t at = below(seq.size());
    size_t n = 1 + below(std::min<size_t>(3, seq.size() - at));
    Seq copy(seq.begin() + static_cast<std::ptrdiff_t>(at),
             seq.begin() + static_cast<std::ptrdiff_t>(at + n));
    seq.insert(seq.begin() + static_cast<std::ptrdiff_t>(at + n), copy.begin(), copy.end());
    return true;
  }

  bool swap(Seq& seq) {
    if (seq.size() < 2) return false;
    size_t a = below(seq.size());
    size_t b = chance(2) ? (a + 1) % seq.size() : below(seq.size());
    std::swap(seq[a], seq[b]);
    return a != b;
  }

  bool insert_snippet(Seq& seq) {
    const std::vector<Seq>& all = snippets();
    const Seq& piece = all[below(all.size())];
    size_t at = below(seq.size() + 1);
    seq.insert(seq.begin() + static_cast<std::ptrdiff_t>(at), piece.begin(), piece.end());
    return true;
  }

  bool copy_from(Seq& root, Seq& seq) {
    std::vector<Node*> nodes;
    all_nodes(root, nodes);
    if (nodes.empty()) return false;
    Node copy = *nodes[below(nodes.size())];
    size_t at = below(seq.size() + 1);
    seq.insert(seq.begin() + static_cast<std::ptrdiff_t>(at), std::move(copy));
    return true;
  }

  bool wrap(Seq& seq) {
    size_t at = below(seq.size() + 1);
    size_t n = below(std::min<size_t>(4, seq.size() - at) + 1);
    Node g;
    g.group = true;
    g.delimiter = static_cast<Delimiter>(below(4));
    g.kids.assign(seq.begin() + static_cast<std::ptrdiff_t>(at),
                  seq.begin() + static_cast<std::ptrdiff_t>(at + n));
    seq.erase(seq.begin() + static_cast<std::ptrdiff_t>(at),
              seq.begin() + static_cast<std::ptrdiff_t>(at + n));
    seq.insert(seq.begin() + static_cast<std::ptrdiff_t>(at), std::move(g));
    return true;
  }

  std::vector<size_t> groups_in(const Seq& seq) {
    std::vector<size_t> out;
    for (size_t i = 0; i < seq.size(); ++i) {
      if (seq[i].group) out.push_back(i);
    }
    return out;
  }

  bool unwrap(Seq& seq) {
    std::vector<size_t> groups = groups_in(seq);
    if (groups.empty()) return false;
    size_t at = groups[below(groups.size())];
    Seq kids = std::move(seq[at].kids);
    seq.erase(seq.begin() + static_cast<std::ptrdiff_t>(at));
    seq.insert(seq.begin() + static_cast<std::ptrdiff_t>(at), kids.begin(), kids.end());
    return true;
  }

  bool redelimit(Seq& seq) {
    std::vector<size_t> groups = groups_in(seq);
    if (groups.empty()) return false;
    seq[groups[below(groups.size())]].delimiter = static_cast<Delimiter>(below(4));
    return true;
  }

  // Edits a string literal's contents (a format string, most often), or
  // replaces a literal with another kind of literal.
  bool edit_literal(Seq& root) {
    std::vector<Node*> nodes;
    all_nodes(root, nodes);
    std::vector<TokenTree*> literals;
    for (Node* n : nodes) {
      if (!n->group && n->leaf.is_literal()) literals.push_back(&n->leaf);
    }
    if (literals.empty()) return false;
    TokenTree& lit = *literals[below(literals.size())];
    std::string text(lit.text);
    size_t open = text.find('"');
    size_t close = text.rfind('"');
    if (open == std::string::npos || open == close || chance(8)) {
      static const char* const kLiterals[] = {
          "\"{}\"", "\"{0} {1}\"", "0",    "1",       "1u8",      "4294967295",       "0x10",
          "1.5",    "'x'",         "b'x'", "b\"{}\"", "r\"{0}\"", "\"\\u{1F600}\\n\""};
      lit.text = std::string_view(kLiterals[below(std::size(kLiterals))]);
      return true;
    }
    const std::string saved = text;
    size_t at = open + 1 + below(close - open);
    if (chance(3) && close > open + 1) {
      size_t n = 1 + below(std::min<size_t>(4, close - at));
      if (at < close) text.erase(at, std::min(n, close - at));
    } else {
      text.insert(at, kFormatPieces[below(std::size(kFormatPieces))]);
    }
    // A cut through an escape or a UTF-8 sequence: keep the old text.
    if (literal_kind(text) == LiteralKind::Invalid ||
        (literal_kind(saved) == LiteralKind::Str && !string_value(text))) {
      return false;
    }
    lit.text = text;
    return true;
  }

  // Gives an identifier the name of another one, or of a word the derive
  // treats specially.
  bool rename(Seq& root) {
    static const char* const kNames[] = {
        "source", "backtrace", "from",  "error", "transparent", "Backtrace", "Option",
        "Box",    "Self",      "self",  "T",     "E",           "x",         "_0",
        "fmt",    "provide",   "where", "dyn",   "Error",       "Display",   "Debug"};
    std::vector<Node*> nodes;
    all_nodes(root, nodes);
    std::vector<TokenTree*> idents;
    for (Node* n : nodes) {
      if (!n->group && n->leaf.is_ident()) idents.push_back(&n->leaf);
    }
    if (idents.empty()) return false;
    TokenTree& target = *idents[below(idents.size())];
    if (chance(2)) {
      target.text = kNames[below(std::size(kNames))];
      target.raw = chance(8) && target.text != "self" && target.text != "Self";
    } else {
      const TokenTree& other = *idents[below(idents.size())];
      target.text = other.text;
      target.raw = other.raw;
    }
    return true;
  }

  // Moves or copies an outer attribute (`#` and the bracket group after it)
  // to another position, possibly in another group.
  bool move_attribute(Seq& root) {
    std::vector<Seq*> seqs;
    all_seqs(root, seqs);
    std::vector<std::pair<Seq*, size_t>> attrs;
    for (Seq* s : seqs) {
      for (size_t i = 0; i + 1 < s->size(); ++i) {
        const Node& a = (*s)[i];
        const Node& b = (*s)[i + 1];
        if (!a.group && a.leaf.is_punct('#') && b.group && b.delimiter == Delimiter::Bracket) {
          attrs.emplace_back(s, i);
        }
      }
    }
    if (attrs.empty()) return false;
    auto [from, at] = attrs[below(attrs.size())];
    Seq attr(from->begin() + static_cast<std::ptrdiff_t>(at),
             from->begin() + static_cast<std::ptrdiff_t>(at + 2));
    bool keep = chance(2);
    if (!keep) {
      from->erase(from->begin() + static_cast<std::ptrdiff_t>(at),
                  from->begin() + static_cast<std::ptrdiff_t>(at + 2));
    }
    // The erase may have destroyed sequences nested in the attribute: pick
    // the destination among those that still exist.
    seqs.clear();
    all_seqs(root, seqs);
    Seq& to = *seqs[below(seqs.size())];
    size_t pos = below(to.size() + 1);
    to.insert(to.begin() + static_cast<std::ptrdiff_t>(pos), attr.begin(), attr.end());
    return true;
  }

  std::mt19937 rng_;
};

size_t emit(const std::string& text, uint8_t* data, size_t max_size) {
  if (text.size() > max_size) return 0;
  std::memcpy(data, text.data(), text.size());
  return text.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  run(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size,
                                          unsigned seed) {
  Mutator m(seed);
  LexResult lexed = lex_text(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!lexed.ok() || m.chance(16)) {
    return LLVMFuzzerMutate(data, size, max_size);
  }
  Seq root = from_stream(lexed.tokens);
  size_t edits = 1 + m.below(3);
  bool changed = false;
  for (size_t i = 0; i < edits; ++i) changed |= m.mutate(root);
  if (!changed) return LLVMFuzzerMutate(data, size, max_size);
  size_t n = emit(to_text(to_stream(root)), data, max_size);
  return n != 0 ? n : LLVMFuzzerMutate(data, size, max_size);
}

// Splices a run of trees of one input into a group of the other.
extern "C" size_t LLVMFuzzerCustomCrossOver(const uint8_t* data1, size_t size1,
                                            const uint8_t* data2, size_t size2, uint8_t* out,
                                            size_t max_out, unsigned seed) {
  Mutator m(seed);
  LexResult a = lex_text(std::string_view(reinterpret_cast<const char*>(data1), size1));
  LexResult b = lex_text(std::string_view(reinterpret_cast<const char*>(data2), size2));
  if (!a.ok() || !b.ok()) return 0;
  Seq into = from_stream(a.tokens);
  Seq other = from_stream(b.tokens);
  std::vector<Seq*> targets, sources;
  all_seqs(into, targets);
  all_seqs(other, sources);
  Seq& to = *targets[m.below(targets.size())];
  const Seq& from = *sources[m.below(sources.size())];
  size_t at = m.below(from.size() + 1);
  size_t n = m.below(from.size() - at + 1);
  size_t pos = m.below(to.size() + 1);
  size_t cut = m.below(to.size() - pos + 1);
  to.erase(to.begin() + static_cast<std::ptrdiff_t>(pos),
           to.begin() + static_cast<std::ptrdiff_t>(pos + cut));
  to.insert(to.begin() + static_cast<std::ptrdiff_t>(pos),
            from.begin() + static_cast<std::ptrdiff_t>(at),
            from.begin() + static_cast<std::ptrdiff_t>(at + n));
  return emit(to_text(to_stream(into)), out, max_out);
}
