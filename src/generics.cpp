#include "src/generics.h"

#include <algorithm>

#include "host/limits.h"
#include "host/printer.h"

namespace zarnel {

using syntax::GenericArgument;
using syntax::Type;

ParamsInScope::ParamsInScope(const syntax::Generics& generics) {
  for (const auto& param : generics.params) {
    if (param.kind == syntax::GenericParam::Kind::Type) {
      names_.push_back(param.ident->text);
    }
  }
  std::sort(names_.begin(), names_.end());
  names_.erase(std::unique(names_.begin(), names_.end()), names_.end());
}

bool ParamsInScope::contains(std::string_view name) const {
  return std::binary_search(names_.begin(), names_.end(), name);
}

bool ParamsInScope::intersects(const Type& ty) const {
  bool found = false;
  crawl(*this, ty, found);
  return found;
}

namespace {

// The parser bounds type nesting, so this recursion is bounded too; the
// depth check keeps that true whatever builds the tree.
void crawl_at(const ParamsInScope& scope, const Type& ty, bool& found,
              uint32_t depth) {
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

// Few entries are searched in order; more are hashed, so wide inputs stay
// linear.
constexpr size_t kFewEntries = 8;

}  // namespace

InferredBounds::Entry& InferredBounds::entry_for(TokenStream ty) {
  std::string key = to_text(ty);
  if (index_.empty()) {
    for (Entry& entry : entries_) {
      if (entry.key == key) return entry;
    }
    if (entries_.size() < kFewEntries) {
      return entries_.emplace_back(Entry{std::move(key), std::move(ty), {}});
    }
    for (size_t i = 0; i < entries_.size(); ++i) index_.emplace(entries_[i].key, i);
  }
  auto [it, fresh] = index_.try_emplace(key, entries_.size());
  if (!fresh) return entries_[it->second];
  return entries_.emplace_back(Entry{std::move(key), std::move(ty), {}});
}

void InferredBounds::insert(TokenStream ty, TokenStream bound) {
  std::string text = to_text(bound);
  add(std::move(ty), Bound{std::nullopt, std::move(bound), std::move(text)});
}

void InferredBounds::add(TokenStream ty, Bound bound) {
  Entry& entry = entry_for(std::move(ty));
  auto same_text = [](const Bound& a, const Bound& b) {
    if (a.trait && b.trait) return *a.trait == *b.trait;
    if (!a.trait && !b.trait) return a.text == b.text;
    // A trait's text is printed only to compare it with other tokens.
    const Bound& trait = a.trait ? a : b;
    const Bound& other = a.trait ? b : a;
    return to_text(trait_path(*trait.trait)) == other.text;
  };
  for (const Bound& seen : entry.bounds) {
    if (same_text(seen, bound)) return;
  }
  entry.bounds.push_back(std::move(bound));
}

TokenBuffer InferredBounds::augment_where_clause(
    const syntax::Generics& generics) const {
  TokenBuffer out;
  TokenStream declared_tokens;
  // Without inferred predicates the declared clause stays exactly as written,
  // trailing comma and all.
  if (entries_.empty()) {
    generics.where_clause_tokens(declared_tokens);
    out.append(declared_tokens);
    return out;
  }
  const auto& declared = generics.where_clause;
  if (declared) {
    out.append(*declared->where_token);
  } else {
    out.ident("where", Span::call_site());
  }
  generics.where_predicates_with_comma(declared_tokens);
  out.append(declared_tokens);
  bool first = true;
  for (const Entry& entry : entries_) {
    if (!first) out.punct(',', Spacing::Alone, Span::call_site());
    first = false;
    out.append(entry.ty);
    out.punct(':', Spacing::Alone, Span::call_site());
    for (size_t i = 0; i < entry.bounds.size(); ++i) {
      if (i != 0) out.punct('+', Spacing::Alone, Span::call_site());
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
