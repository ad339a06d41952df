#include "src/generics.h"

#include <array>

#include "core/limits.h"
#include "core/opt.h"
#include "core/text_pieces.h"

namespace zarnel {

using syntax::GenericArgument;
using syntax::Type;

ParamsInScope::ParamsInScope(const syntax::Generics& generics) {
  for (const auto& param : generics.params) {
    if (param.kind == syntax::GenericParam::Kind::Type && !contains(param.ident->text)) {
      index_.add(hash_text(param.ident->text), names_.size());
      names_.push_back(param.ident->text);
    }
  }
}

bool ParamsInScope::contains(std::string_view name) const {
  for (HashIndex::Probe p = index_.probe(hash_text(name)); p.more(); p.next()) {
    if (names_[p.position()] == name) return true;
  }
  return false;
}

bool ParamsInScope::intersects(const Type& ty) const {
  if (names_.empty()) return false;  // most declarations have no type parameter
  bool found = false;
  crawl(*this, ty, found);
  return found;
}

namespace {

// The parser bounds type nesting, so this recursion is bounded too; the
// depth check keeps that true whatever builds the tree.
void crawl_at(const ParamsInScope& scope, const Type& ty, bool& found, uint32_t depth) {
  if (!ty.is_path() || depth > kMaxDepth) return;
  if (!ty.qself) {
    const TokenTree* single = ty.path.get_ident();
    if (single && !single->raw && scope.contains(single->text)) found = true;
  }
  for (const auto& segment : ty.path.segments) {
    if (segment.args_kind != syntax::PathSegment::Args::Angle) continue;
    for (const GenericArgument& arg : segment.args) {
      if (arg.kind == GenericArgument::Kind::Type && arg.type) {
        crawl_at(scope, *arg.type, found, depth + 1);
      }
    }
  }
}

}  // namespace

void crawl(const ParamsInScope& scope, const Type& ty, bool& found) {
  crawl_at(scope, ty, found, 0);
}

namespace {

// The text of a tree that is neither a group nor a raw identifier.
Opt<std::string_view> plain_leaf_text(const TokenTree& t) {
  if (t.is_group() || t.raw) return std::nullopt;
  if (t.is_punct()) return std::string_view(&t.ch, 1);
  return std::string_view(t.text);
}

bool same_leaf(const TokenTree& a, const TokenTree& b) {
  return a.kind == b.kind && !a.is_group() && a.raw == b.raw && a.ch == b.ch && a.text == b.text;
}

// Most comparisons are settled by the trees themselves: the same leaves in
// the same order print the same, and texts whose first leaves already differ
// are different. Anything else is left to the pieces of the text.
Opt<bool> quick_text_equal(syntax::Tokens a, syntax::Tokens b) {
  if (a.empty() || b.empty()) return std::nullopt;
  if (a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), same_leaf)) {
    return true;
  }
  // The text starts with the first leaf's text, without a space before it.
  Opt<std::string_view> l = plain_leaf_text(*a.first);
  Opt<std::string_view> r = plain_leaf_text(*b.first);
  if (!l || !r) return std::nullopt;
  size_t n = std::min(l->size(), r->size());
  if (l->compare(0, n, *r, 0, n) != 0) return false;
  return std::nullopt;
}

}  // namespace

bool text_equal(syntax::Tokens a, syntax::Tokens b) {
  if (Opt<bool> quick = quick_text_equal(a, b)) return *quick;
  TextPieces left(a.first, a.last, true);
  TextPieces right(b.first, b.last, true);
  std::string_view l = left.next();
  std::string_view r = right.next();
  // Pieces split the texts at different places; compare what both have.
  while (!l.empty() && !r.empty()) {
    size_t n = std::min(l.size(), r.size());
    if (l.compare(0, n, r, 0, n) != 0) return false;
    l.remove_prefix(n);
    r.remove_prefix(n);
    if (l.empty()) l = left.next();
    if (r.empty()) r = right.next();
  }
  return l.empty() && r.empty();
}

bool text_equal(syntax::Tokens a, std::string_view text) {
  TextPieces pieces(a.first, a.last, true);
  for (std::string_view p = pieces.next(); !p.empty(); p = pieces.next()) {
    if (text.substr(0, p.size()) != p) return false;
    text.remove_prefix(p.size());
  }
  return text.empty();
}

uint64_t text_hash(syntax::Tokens range) {
  uint64_t hash = kTextHashSeed;
  TextPieces pieces(range.first, range.last, true);
  for (std::string_view p = pieces.next(); !p.empty(); p = pieces.next()) {
    hash = hash_text(p, hash);
  }
  return hash;
}

namespace {

// Few keys are searched in order; more are hashed.
constexpr size_t kFewKeys = 8;

}  // namespace

Opt<size_t> TextKeys::find(syntax::Tokens range) const {
  if (index_.empty()) {
    for (size_t i = 0; i < keys_.size(); ++i) {
      if (text_equal(keys_[i], range)) return i;
    }
    return std::nullopt;
  }
  for (HashIndex::Probe p = index_.probe(text_hash(range)); p.more(); p.next()) {
    if (text_equal(keys_[p.position()], range)) return p.position();
  }
  return std::nullopt;
}

void TextKeys::add(syntax::Tokens range) {
  keys_.push_back(range);
  if (keys_.size() < kFewKeys) return;
  if (index_.empty()) {
    for (size_t i = 0; i < keys_.size(); ++i) index_.add(text_hash(keys_[i]), i);
  } else {
    index_.add(text_hash(range), keys_.size() - 1);
  }
}

namespace {

syntax::Tokens range_of(const TokenStream& s) { return {s.begin(), s.end()}; }

// The text of a formatting trait's path, for comparing it with a bound given
// as tokens.
std::string_view trait_text(Trait trait) {
  static const auto kTexts = [] {
    std::array<std::string, static_cast<size_t>(Trait::UpperExp) + 1> texts;
    for (size_t i = 0; i < texts.size(); ++i) {
      const TokenStream path = trait_path(static_cast<Trait>(i));
      TextPieces pieces(path.begin(), path.end(), true);
      for (std::string_view p = pieces.next(); !p.empty(); p = pieces.next()) {
        texts[i] += p;
      }
    }
    return texts;
  }();
  return kTexts[static_cast<size_t>(trait)];
}

}  // namespace

template <class Own>
InferredBounds::Entry& InferredBounds::entry_for(syntax::Tokens ty, Own&& own) {
  if (Opt<size_t> seen = types_.find(ty)) return entries_[*seen];
  Entry& entry = entries_.emplace_back();
  entry.owned = own();
  types_.add(entry.owned.empty() ? ty : range_of(entry.owned));
  return entry;
}

void InferredBounds::insert(TokenStream ty, TokenStream bound) {
  syntax::Tokens range = range_of(ty);
  add(entry_for(range, [&] { return std::move(ty); }), Bound{std::nullopt, std::move(bound)});
}

void InferredBounds::insert(const syntax::Type& ty, TokenStream bound) {
  add(entry_for(ty.tokens, [] { return TokenStream(); }), Bound{std::nullopt, std::move(bound)});
}

void InferredBounds::insert(const syntax::Type& ty, Trait bound) {
  add(entry_for(ty.tokens, [] { return TokenStream(); }), Bound{bound, {}});
}

void InferredBounds::insert(const TokenTree& ty, Trait bound) {
  Entry& entry = entry_for({&ty, &ty + 1}, [&] {
    TokenStream own;
    own.push(ty);
    return own;
  });
  add(entry, Bound{bound, {}});
}

void InferredBounds::add(Entry& entry, Bound bound) {
  auto same_text = [](const Bound& a, const Bound& b) {
    if (a.trait && b.trait) return *a.trait == *b.trait;
    if (!a.trait && !b.trait) return text_equal(range_of(a.tokens), range_of(b.tokens));
    const Bound& trait = a.trait ? a : b;
    const Bound& other = a.trait ? b : a;
    return text_equal(range_of(other.tokens), trait_text(*trait.trait));
  };
  for (const Bound& seen : entry.bounds) {
    if (same_text(seen, bound)) return;
  }
  entry.bounds.push_back(std::move(bound));
}

namespace {

// The trait a bound names when it is one of those the derive infers, however
// its path is spelled: a formatting trait (0 to 8, in Trait order) as
// `Name`, `fmt::Name`, `std::fmt::Name` or `core::fmt::Name`, and the
// error trait (9) as `Error`, `error::Error`, `std::error::Error` or
// `core::error::Error`, each also with a leading `::`. -1 for anything else.
int known_trait(syntax::Tokens bound) {
  static constexpr std::string_view kNames[] = {"Debug",    "Display", "Octal",  "LowerHex",
                                                "UpperHex", "Pointer", "Binary", "LowerExp",
                                                "UpperExp", "Error"};
  std::array<std::string_view, 4> segments;
  size_t n = 0;
  const TokenTree* t = bound.first;
  auto path_sep = [&](const TokenTree* at) {
    return at + 1 < bound.last && at->is_punct(':') && at->spacing == Spacing::Joint &&
           (at + 1)->is_punct(':');
  };
  if (path_sep(t)) t += 2;
  while (t < bound.last) {
    if (!t->is_ident() || t->raw || n == segments.size()) return -1;
    segments[n++] = t->text;
    ++t;
    if (t == bound.last) break;
    if (!path_sep(t)) return -1;
    t += 2;
  }
  if (n == 0) return -1;
  const std::string_view name = segments[n - 1];
  int id = 0;
  while (id < static_cast<int>(std::size(kNames)) && kNames[id] != name) ++id;
  if (id == static_cast<int>(std::size(kNames))) return -1;
  const std::string_view module = id == 9 ? "error" : "fmt";
  if (n >= 2 && segments[n - 2] != module) return -1;
  if (n == 3 && segments[0] != "std" && segments[0] != "core") return -1;
  return id;
}

// Calls `f` with each `+`-separated bound of `bounds` until it returns
// true. `+` inside generic arguments (`Into<Box<dyn A + B>>`) does not
// separate: angle brackets are counted, except the `>` of an arrow.
template <class F>
bool any_bound(syntax::Tokens bounds, F f) {
  int angles = 0;
  const TokenTree* start = bounds.first;
  for (const TokenTree* t = bounds.first; t != bounds.last; ++t) {
    if (t->is_punct('<')) {
      ++angles;
    } else if (t->is_punct('>') && !(t != bounds.first && (t - 1)->is_punct('-') &&
                                     (t - 1)->spacing == Spacing::Joint)) {
      if (angles > 0) --angles;
    } else if (t->is_punct('+') && angles == 0) {
      if (start != t && f(syntax::Tokens{start, t})) return true;
      start = t + 1;
    }
  }
  return start != bounds.last && f(syntax::Tokens{start, bounds.last});
}

// Calls `f(type, bound)` with each bound the declaration gives a type, one
// `+`-separated bound at a time, until it returns true: a type parameter's
// inline bounds, then the bounds of each where predicate.
template <class F>
bool any_declared(const syntax::Generics& generics, F f) {
  for (const syntax::GenericParam& p : generics.params) {
    if (p.kind != syntax::GenericParam::Kind::Type || p.bounds.empty()) continue;
    if (any_bound(p.bounds, [&](syntax::Tokens b) { return f(p.name, b); })) return true;
  }
  if (!generics.where_clause) return false;
  for (const syntax::WherePredicate& p : generics.where_clause->predicates) {
    const syntax::Tokens t = p.tokens;
    // `for<'a> T: ...` binds lifetimes of its own: not the type an inferred
    // bound names.
    if (t.empty() || t.first->is_keyword("for")) continue;
    int angles = 0;
    for (const TokenTree* c = t.first; c != t.last; ++c) {
      if (c->is_punct('<')) ++angles;
      if (c->is_punct('>') && angles > 0) --angles;
      if (!c->is_punct(':') || angles != 0) continue;
      if (c->spacing == Spacing::Joint && c + 1 != t.last && (c + 1)->is_punct(':')) {
        ++c;  // a path's `::`
        continue;
      }
      const syntax::Tokens ty{t.first, c};
      if (any_bound(syntax::Tokens{c + 1, t.last}, [&](syntax::Tokens b) { return f(ty, b); })) {
        return true;
      }
      break;
    }
  }
  return false;
}

bool has_declared_bounds(const syntax::Generics& generics) {
  if (generics.where_clause && !generics.where_clause->predicates.empty()) return true;
  for (const syntax::GenericParam& p : generics.params) {
    if (p.kind == syntax::GenericParam::Kind::Type && !p.bounds.empty()) return true;
  }
  return false;
}

// The declaration's own bounds, asked whether they already bound a type by
// a bound. A few are searched where they stand in the declaration; many
// are indexed by their type through TextKeys, so wide declarations stay
// linear.
class DeclaredBounds {
 public:
  explicit DeclaredBounds(const syntax::Generics& generics) : generics_(generics) {
    size_t count = 0;
    any_declared(generics, [&](syntax::Tokens, syntax::Tokens) { return ++count > kFew; });
    if (count <= kFew) return;
    Vec<Declared> found;
    any_declared(generics, [&](syntax::Tokens ty, syntax::Tokens bound) {
      Opt<size_t> seen = types_.find(ty);
      const size_t at = seen ? *seen : types_.size();
      if (!seen) types_.add(ty);
      found.push_back({at, bound, known_trait(bound)});
      return false;
    });
    // Grouped by type, in declaration order within a type: by counting,
    // so that wide declarations stay linear.
    starts_.assign(types_.size() + 1, 0);
    for (const Declared& d : found) ++starts_[d.type + 1];
    for (size_t t = 1; t < starts_.size(); ++t) starts_[t] += starts_[t - 1];
    Vec<size_t> next = starts_;
    indexed_.resize(found.size());
    for (const Declared& d : found) indexed_[next[d.type]++] = d;
  }

  // Whether `ty` is already bounded by this bound (a formatting trait, or
  // other bound tokens).
  bool has(syntax::Tokens ty, Opt<Trait> trait, const TokenStream& tokens) const {
    const syntax::Tokens b = range_of(tokens);
    const int known = trait ? static_cast<int>(*trait) : known_trait(b);
    auto same = [&](syntax::Tokens bound, int bound_known) {
      return known >= 0 ? known == bound_known : text_equal(bound, b);
    };
    if (indexed_.empty()) {
      return any_declared(generics_, [&](syntax::Tokens declared_ty, syntax::Tokens bound) {
        return text_equal(declared_ty, ty) && same(bound, known >= 0 ? known_trait(bound) : -1);
      });
    }
    Opt<size_t> at = types_.find(ty);
    if (!at) return false;
    for (size_t i = starts_[*at]; i < starts_[*at + 1]; ++i) {
      if (same(indexed_[i].bound, indexed_[i].known)) return true;
    }
    return false;
  }

 private:
  static constexpr size_t kFew = 8;
  struct Declared {
    size_t type;  // its position in types_
    syntax::Tokens bound;
    int known;
  };
  const syntax::Generics& generics_;
  TextKeys types_;
  Vec<Declared> indexed_;  // by type; empty while there are few
  Vec<size_t> starts_;     // where each type's run in indexed_ starts, and an end
};

}  // namespace

TokenBuffer InferredBounds::augment_where_clause(const syntax::Generics& generics) const {
  TokenBuffer out;
  // The declared predicates go straight from the input into the buffer.
  const auto& declared = generics.where_clause;
  const bool has_declared = declared && !declared->predicates.empty();
  auto append_declared = [&] {
    for (const syntax::WherePredicate& p : declared->predicates) {
      out.append(p.tokens.first, p.tokens.last);
      if (p.comma) out.append(*p.comma);
    }
  };
  // A bound the declaration already gives a type is not repeated; a type
  // left without bounds gets no predicate. Most declarations bound nothing
  // themselves: then every bound is kept, unfiltered.
  // The flags of the first 64 bounds live in `keep_bits`, the others in
  // `keep`, so the usual few bounds allocate nothing.
  uint64_t keep_bits = 0;
  Vec<bool> keep;
  bool filtered = false;
  bool any_kept = !entries_.empty();
  if (any_kept && has_declared_bounds(generics)) {
    const DeclaredBounds declared_bounds(generics);
    filtered = true;
    any_kept = false;
    size_t n = 0;
    for (size_t e = 0; e < entries_.size(); ++e) {
      for (const Bound& bound : entries_[e].bounds) {
        const bool kept = !declared_bounds.has(types_[e], bound.trait, bound.tokens);
        if (n < 64) {
          keep_bits |= static_cast<uint64_t>(kept) << n;
        } else {
          keep.push_back(kept);
        }
        ++n;
        any_kept = any_kept || kept;
      }
    }
  }
  // Without inferred predicates the declared clause stays exactly as written,
  // trailing comma and all.
  if (!any_kept) {
    if (has_declared) {
      out.append(*declared->where_token);
      append_declared();
    }
    return out;
  }
  if (declared) {
    out.append(*declared->where_token);
  } else {
    out.ident("where", Span::call_site());
  }
  if (has_declared) {
    append_declared();
    if (!declared->predicates.back().comma) {
      out.punct(',', Spacing::Alone, Span::call_site());
    }
  }
  size_t k = 0;  // the next bound's place in `keep`
  bool first_predicate = true;
  for (size_t e = 0; e < entries_.size(); ++e) {
    const Entry& entry = entries_[e];
    const size_t first = k;
    k += entry.bounds.size();
    auto kept = [&](size_t i) {
      const size_t n = first + i;
      return !filtered || (n < 64 ? (keep_bits >> n) & 1 : keep[n - 64]);
    };
    bool any = false;
    for (size_t i = 0; i < entry.bounds.size() && !any; ++i) any = kept(i);
    if (!any) continue;
    if (!first_predicate) out.punct(',', Spacing::Alone, Span::call_site());
    first_predicate = false;
    out.append(types_[e].first, types_[e].last);
    out.punct(':', Spacing::Alone, Span::call_site());
    bool first_bound = true;
    for (size_t i = 0; i < entry.bounds.size(); ++i) {
      if (!kept(i)) continue;
      if (!first_bound) out.punct('+', Spacing::Alone, Span::call_site());
      first_bound = false;
      const Bound& bound = entry.bounds[i];
      if (bound.trait) {
        to_tokens(*bound.trait, out);
      } else {
        out.append(bound.tokens);
      }
    }
  }
  return out;
}

}  // namespace zarnel
