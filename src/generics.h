// Which generic type parameters a field type mentions, and the where-clause
// bounds that generated impls add for them.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/syntax.h"
#include "host/token.h"

namespace zarnel {

// The declaration's type parameters (not lifetimes, not consts), by text.
class ParamsInScope {
 public:
  explicit ParamsInScope(const syntax::Generics& generics);

  // Whether the type mentions one of the parameters, looking only through
  // path types and their angle-bracketed type arguments.
  bool intersects(const syntax::Type& ty) const;
  bool contains(std::string_view name) const;

 private:
  std::vector<std::string_view> names_;  // sorted, unique
};

void crawl(const ParamsInScope& scope, const syntax::Type& ty, bool& found);

// (type, bound) pairs for one generated impl, merged per type by text. The
// output order is the order of first insertion, never a hash order.
class InferredBounds {
 public:
  InferredBounds() = default;

  void insert(TokenStream ty, TokenStream bound);

  template <class Ty, class Bound>
  void insert(const Ty& ty, const Bound& bound);

  // The declaration's where clause followed by one predicate per bounded
  // type: `where P1, ..., T: B1 + B2`; nothing when it has no predicates.
  TokenStream augment_where_clause(const syntax::Generics& generics) const;

 private:
  struct Entry {
    TokenStream ty;                     // tokens of the first insertion
    std::vector<std::string> seen;      // text forms of the bounds so far
    TokenStream bounds;                 // b1 + b2 + ...
  };
  std::vector<Entry> entries_;  // in first-insertion order
  std::unordered_map<std::string, size_t> index_;  // lookup only
};

}  // namespace zarnel

#include "host/quote.h"

namespace zarnel {

template <class Ty, class Bound>
void InferredBounds::insert(const Ty& ty, const Bound& bound) {
  TokenStream t;
  to_tokens(ty, t);
  TokenStream b;
  to_tokens(bound, b);
  insert(std::move(t), std::move(b));
}

}  // namespace zarnel
