// Which generic type parameters a field type mentions, and the where-clause
// bounds that generated impls add for them.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/syntax.h"
#include "host/token.h"
#include "host/token_buffer.h"
#include "src/attr.h"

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
  void insert(const syntax::Type& ty, TokenStream bound) {
    insert(ty.tokens.to_stream(), std::move(bound));
  }
  void insert(const syntax::Type& ty, Trait bound) {
    insert(ty.tokens.to_stream(), trait_path(bound));
  }
  // `Self` or another single token.
  void insert(const TokenTree& ty, Trait bound) {
    TokenStream t;
    t.push(ty);
    insert(std::move(t), trait_path(bound));
  }

  // The declaration's where clause followed by one predicate per bounded
  // type: `where P1, ..., T: B1 + B2`; nothing when it has no predicates.
  TokenBuffer augment_where_clause(const syntax::Generics& generics) const;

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
