// Which generic type parameters a field type mentions, and the where-clause
// bounds that generated impls add for them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/hash_index.h"
#include "core/opt.h"
#include "core/syntax.h"
#include "core/token.h"
#include "core/token_buffer.h"
#include "core/vec.h"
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
  Vec<std::string_view> names_;  // unique, in declaration order
  HashIndex index_;              // positions in names_ by text hash
};

void crawl(const ParamsInScope& scope, const syntax::Type& ty, bool& found);

// Token ranges are told apart by their text as a comparison key: to_text's
// text with a space between every two trees, so that only the tokens count
// and neither spans nor the spacing of puncts do (`Vec<Vec<T>>` and
// `Vec<Vec<T> >` are one type). These walk the trees instead of printing
// them, so comparing a type with the types seen before allocates nothing.
bool text_equal(syntax::Tokens a, syntax::Tokens b);
bool text_equal(syntax::Tokens a, std::string_view text);
// A hash of the text: equal texts give equal hashes.
uint64_t text_hash(syntax::Tokens range);

// Token ranges kept apart by their text, in the order they were added: looked
// up in order while there are few, through a hash of the text once there are
// more, so wide inputs stay linear. The ranges are not owned.
class TextKeys {
 public:
  // The position of an added range with the same text, if any.
  Opt<size_t> find(syntax::Tokens range) const;
  // Adds a range whose text is not there yet; its position is size() before.
  void add(syntax::Tokens range);
  size_t size() const { return keys_.size(); }
  syntax::Tokens operator[](size_t i) const { return keys_[i]; }

 private:
  Vec<syntax::Tokens> keys_;
  // Lookup only: positions by text hash, built once there are many keys.
  HashIndex index_;
};

// (type, bound) pairs for one generated impl, merged per type by text. The
// output order is the order of first insertion, never a hash order.
class InferredBounds {
 public:
  InferredBounds() = default;

  void insert(TokenStream ty, TokenStream bound);
  // The type's tokens are borrowed, not copied: the declaration a type comes
  // from outlives the impl whose bounds are gathered here.
  void insert(const syntax::Type& ty, TokenStream bound);
  void insert(const syntax::Type& ty, Trait bound);
  // `Self` or another single token.
  void insert(const TokenTree& ty, Trait bound);

  // The declaration's where clause followed by one predicate per bounded
  // type: `where P1, ..., T: B1 + B2`; nothing when it has no predicates.
  TokenBuffer augment_where_clause(const syntax::Generics& generics) const;

 private:
  // One bound of a type. Bounds are told apart by their text, as types are;
  // a formatting trait, the usual bound, is kept as itself and needs neither
  // tokens nor text until it is written out or compared with other tokens.
  struct Bound {
    Opt<Trait> trait;
    TokenStream tokens;  // other bounds
  };
  struct Entry {
    // A type inserted as tokens of its own keeps them here; TextKeys holds
    // the range, whose trees stay put when the entry moves.
    TokenStream owned;
    Vec<Bound> bounds;  // in first-insertion order, each text once
  };

  // The entry of a type: found by text, or added, taking `own()`'s stream
  // when the type is new (nothing for a borrowed type).
  template <class Own>
  Entry& entry_for(syntax::Tokens ty, Own&& own);
  void add(Entry& entry, Bound bound);

  TextKeys types_;      // the key of entries_[i] is types_[i]
  Vec<Entry> entries_;  // in first-insertion order
};
}  // namespace zarnel
