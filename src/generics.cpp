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

void InferredBounds::insert(TokenStream ty, TokenStream bound) {
  std::string key = to_text(ty);
  auto [it, fresh] = index_.try_emplace(std::move(key), entries_.size());
  if (fresh) entries_.push_back(Entry{std::move(ty), {}, {}});
  Entry& entry = entries_[it->second];
  std::string bound_text = to_text(bound);
  if (std::find(entry.seen.begin(), entry.seen.end(), bound_text) !=
      entry.seen.end()) {
    return;
  }
  if (!entry.seen.empty()) {
    entry.bounds.push(TokenTree::punct('+', Spacing::Alone, Span::call_site()));
  }
  entry.seen.push_back(std::move(bound_text));
  entry.bounds.append(bound);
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
    out.append(entry.bounds);
  }
  return out;
}

}  // namespace zarnel
