// Which generic type parameters a field type mentions, and the where-clause
// bounds that generated impls add for them.
#pragma once

#include <optional>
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
    add(ty.tokens.to_stream(), Bound{bound, {}, {}});
  }
  // `Self` or another single token.
  void insert(const TokenTree& ty, Trait bound) {
    TokenStream t;
    t.push(ty);
    add(std::move(t), Bound{bound, {}, {}});
  }

  // The declaration's where clause followed by one predicate per bounded
  // type: `where P1, ..., T: B1 + B2`; nothing when it has no predicates.
  TokenBuffer augment_where_clause(const syntax::Generics& generics) const;

 private:
  // One bound of a type. Bounds are told apart by their text, as types are;
  // a formatting trait, the usual bound, is kept as itself and needs neither
  // tokens nor text until it is written out or compared with other tokens.
  struct Bound {
    std::optional<Trait> trait;
    TokenStream tokens;  // other bounds
    std::string text;    // other bounds: to_text(tokens)
  };
  struct Entry {
    std::string key;            // to_text(ty)
    TokenStream ty;             // tokens of the first insertion
    std::vector<Bound> bounds;  // in first-insertion order, each text once
  };

  void add(TokenStream ty, Bound bound);
  Entry& entry_for(TokenStream ty);

  std::vector<Entry> entries_;  // in first-insertion order
  // Lookup only, built once there are too many entries to search in order.
  std::unordered_map<std::string, size_t> index_;
};
}  // namespace zarnel
