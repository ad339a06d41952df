// The syntax-tree facility: a cursor over token streams, and a parser for
// the declaration a derive receives (attributes, visibility, generics, struct,
// enum or union body, and the full type grammar).
//
// Nodes do not copy tokens. Every node refers into the token storage of the
// stream it was parsed from, which the Declaration keeps alive; printing a
// node appends those same tokens, so the user's spans survive untouched.
#pragma once

#include <array>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/box.h"
#include "core/edition.h"
#include "core/opt.h"
#include "core/result.h"
#include "core/token.h"
#include "core/vec.h"

namespace zarnel::syntax {

// A contiguous run of sibling trees inside one stream's storage.
struct Tokens {
  const TokenTree* first = nullptr;
  const TokenTree* last = nullptr;  // one past the end

  bool empty() const { return first == last; }
  size_t size() const { return static_cast<size_t>(last - first); }
  const TokenTree* begin() const { return first; }
  const TokenTree* end() const { return last; }
  void to_tokens(TokenStream& out) const { out.append(first, last); }
  TokenStream to_stream() const {
    TokenStream s;
    to_tokens(s);
    return s;
  }
  // The first tree's span and the last tree's span (a group's whole span);
  // the call site when empty.
  Span first_span() const;
  Span last_span() const;
  // An error spanning these tokens.
  Error error(std::string message) const;
  Error error(Message message) const { return error(std::string(message_text(message))); }
};

// ---------------------------------------------------------------------------
// Cursor: the parser input.
//
// A cursor reads the trees of one stream between two positions. Copying a
// cursor is the speculative fork: read on the copy, then `advance_to` it.
class Cursor {
 public:
  // `end_span`: where "unexpected end of input" errors point: the closing
  // delimiter of the enclosing group, or the call site at top level.
  Cursor(const TokenTree* first, const TokenTree* last, Span end_span)
      : pos_(first), end_(last), end_span_(end_span) {}
  explicit Cursor(const TokenStream& s, Span end_span = Span::call_site())
      : Cursor(s.begin(), s.end(), end_span) {}

  bool at_end() const { return pos_ == end_; }
  // The n-th tree ahead (0 = next), or nullptr past the end.
  const TokenTree* peek(size_t n = 0) const {
    return static_cast<size_t>(end_ - pos_) > n ? pos_ + n : nullptr;
  }
  bool peek_punct(char c, size_t n = 0) const {
    auto* t = peek(n);
    return t && t->is_punct(c);
  }
  bool peek_keyword(std::string_view word, size_t n = 0) const {
    auto* t = peek(n);
    return t && t->is_keyword(word);
  }
  bool peek_ident(size_t n = 0) const {
    auto* t = peek(n);
    return t && t->is_ident();
  }
  bool peek_group(Delimiter d, size_t n = 0) const {
    auto* t = peek(n);
    return t && t->is_group(d);
  }
  // Consumes one tree; must not be at the end.
  const TokenTree& next() {
    assert(pos_ != end_);
    return *pos_++;
  }
  void advance_to(const Cursor& fork) { pos_ = fork.pos_; }
  const TokenTree* position() const { return pos_; }
  const TokenTree* limit() const { return end_; }
  Span end_span() const { return end_span_; }
  // Tokens from `from` (an earlier position of this cursor) to here.
  Tokens since(const TokenTree* from) const { return Tokens{from, pos_}; }
  Tokens rest() const { return Tokens{pos_, end_}; }

  // An error at the next token, or at `end_span` when at the end: "unexpected
  // end of input, <message>" in that case, the message itself otherwise.
  Error error(std::string message) const;
  Error error(Message message) const { return error(std::string(message_text(message))); }
  Error error_at_next(std::string message) const;

  // "unexpected token" at the first tree left, if any.
  Status expect_end() const;

  // Typed reads. Each fails at the next token with a clear message.
  Result<const TokenTree*> parse_punct(char c);
  Result<const TokenTree*> parse_ident();  // any identifier, keywords too
  Result<const TokenTree*> parse_keyword(std::string_view word);
  Result<const TokenTree*> parse_str_literal();  // "expected string literal"
  // The contents of a group with this delimiter as nested input whose end
  // span is the group's closing delimiter.
  Result<Cursor> parse_group(Delimiter d);
  // One whole tree.
  Result<const TokenTree*> parse_tree();

 private:
  const TokenTree* pos_;
  const TokenTree* end_;
  Span end_span_;
};

// ---------------------------------------------------------------------------
// Attributes.

struct Attribute {
  enum class Style : uint8_t { Path, List, NameValue };

  Tokens tokens;  // from `#` to the closing `]`: the whole attribute
  Tokens path;    // the path inside the brackets
  Style style = Style::Path;
  const TokenTree* list = nullptr;  // List: the argument group (any delimiter)
  const TokenTree* eq = nullptr;    // NameValue: the `=`
  Tokens value;                     // NameValue: the tokens after `=`

  // The path is exactly one plain (non-raw) identifier with this text.
  bool path_is(std::string_view name) const;
  // The single identifier of the path, if the path is one.
  const TokenTree* path_ident() const;

  // Succeeds for `#[x]`; "unexpected token in attribute" at the list's
  // opening delimiter or at the `=`.
  Status require_path_only() const;

  // A cursor over the argument tokens of the list form, ending at the list's
  // closing delimiter. For the path form: "expected attribute arguments in
  // parentheses: #[error(...)]" spanning the path; for the name-value form:
  // "expected parentheses: #[error(...)]" at the `=`.
  Result<Cursor> args() const;

  Error error(std::string message) const { return tokens.error(message); }
  Error error(Message message) const { return tokens.error(message); }
};

// ---------------------------------------------------------------------------
// Types.

struct Type;
template <class T, size_t kInline>
class Pool;

// A run of nodes held by the declaration's arena (see Pool below), read like
// the elements of a vector. It owns nothing: copying one copies the view.
template <class T>
class Slice {
 public:
  const T* begin() const { return first_; }
  const T* end() const { return first_ + size_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const T& operator[](size_t i) const { return first_[i]; }
  const T& front() const { return first_[0]; }
  const T& back() const { return first_[size_ - 1]; }

 private:
  template <class, size_t>
  friend class Pool;
  T* first_ = nullptr;
  size_t size_ = 0;
};

// Storage for slices that grow one node at a time while other slices are
// filled: a path's segments around the paths in their arguments. Placed
// nodes never move. A slice grows in place while it is the one placed last;
// otherwise it is first copied to the end, its old place left unused, which
// only a list interrupted by a nested one of its kind pays: the arguments
// of `HashMap<K, Vec<V>>`, the segments of `a::B<c::D>::E`. The first nodes
// live inside the pool, so a typical declaration allocates none.
template <class T, size_t kInline>
class Pool {
 public:
  Pool() : next_(inline_.items), limit_(inline_.items + kInline) {}
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // Appends a default-initialised node to `slice` and returns it.
  T& append(Slice<T>& slice);

 private:
  static_assert(std::is_trivially_destructible_v<T>);
  static constexpr size_t kChunk = 64;
  // Inline storage, left unconstructed until a node is placed in it (nodes
  // need no destruction).
  union Storage {
    Storage() {}
    T items[kInline];
  };
  Storage inline_;
  Vec<Box<T[]>> chunks_;
  T* next_;  // free room: [next_, limit_)
  T* limit_;
  const T* last_ = nullptr;  // the first node of the slice placed last
};

template <class T, size_t kInline>
T& Pool<T, kInline>::append(Slice<T>& slice) {
  if (slice.size_ != 0 && slice.first_ == last_ && next_ != limit_) {
    ++slice.size_;
    return *new (next_++) T();
  }
  // Place the slice anew at the end, one node longer, with room to grow.
  const size_t n = slice.size_ + 1;
  if (static_cast<size_t>(limit_ - next_) < n) {
    const size_t size = 2 * n > kChunk ? 2 * n : kChunk;
    chunks_.push_back(Box<T[]>(new T[size]()));
    next_ = chunks_.back().get();
    limit_ = next_ + size;
  }
  T* first = next_;
  for (size_t i = 0; i + 1 < n; ++i) {
    new (first + i) T(slice.first_[i]);
  }
  T* fresh = new (first + n - 1) T();
  next_ = first + n;
  slice.first_ = first;
  slice.size_ = n;
  last_ = first;
  return *fresh;
}

struct GenericArgument {
  enum class Kind : uint8_t {
    Lifetime,    // 'a
    Type,        // T
    Const,       // 3, {N + 1}, -1, a literal or block
    AssocType,   // Item = T   (also with generics: Item<'a> = T)
    AssocConst,  // N = 3
    Constraint,  // Item: Bound
  };
  Kind kind = Kind::Type;
  Tokens tokens;
  const TokenTree* lifetime = nullptr;  // Lifetime: the identifier after '
  const Type* type = nullptr;           // Type: the argument
};

struct PathSegment {
  enum class Args : uint8_t { None, Angle, Paren };
  const TokenTree* ident = nullptr;
  Args args_kind = Args::None;
  Slice<GenericArgument> args;  // Angle only; may be empty for `<>`
  Tokens tokens;
};

struct Path {
  bool leading_colon = false;
  Slice<PathSegment> segments;  // never empty once parsed
  Tokens tokens;

  // No leading `::`, one segment, no arguments (not even `<>`).
  const TokenTree* get_ident() const;
};

struct Type {
  enum class Kind : uint8_t {
    Path,         // a::B<T>, <T as Tr>::X
    Reference,    // &'a mut T
    Ptr,          // *const T
    Slice,        // [T]
    Array,        // [T; N]
    Tuple,        // (), (A,), (A, B)
    Never,        // !
    Infer,        // _
    BareFn,       // for<'a> unsafe extern "C" fn(A, ...) -> B
    TraitObject,  // dyn A + 'a, also bare `A + Send` forms
    ImplTrait,    // impl A + B
    Macro,        // m!(...)
    Paren,        // (T)
    Group,        // an invisible (None-delimited) group around a type
  };
  Kind kind = Kind::Path;
  Tokens tokens;

  // Path: the path. For a qualified path `<Q as Tr>::X` it holds the trait's
  // segments followed by the rest (`Tr`, `X`) and `qself` is Q; for `<Q>::X`
  // it holds `X`.
  Path path;
  const Type* qself = nullptr;

  // Reference: the lifetime's identifier (after '), if written.
  const TokenTree* lifetime = nullptr;
  // Reference, Ptr, Slice, Array, Paren, Group: the inner type.
  const Type* elem = nullptr;

  bool is_path() const { return kind == Kind::Path; }
};

// Storage of parsed type nodes and of their paths' segments and arguments.
// The nodes point at one another, so none ever moves once made. The first
// few of each kind live inside the arena itself, so a typical declaration's
// types cost no allocation; more go into chunks.
class TypeArena {
 public:
  TypeArena() = default;
  TypeArena(const TypeArena&) = delete;
  TypeArena& operator=(const TypeArena&) = delete;

  // A fresh node, default-initialised.
  Type& make();
  size_t size() const { return size_; }
  // The nodes in the order they were made.
  const Type& operator[](size_t i) const;

  Pool<PathSegment, 16> segments;
  Pool<GenericArgument, 8> arguments;

 private:
  static constexpr size_t kInline = 8;
  static constexpr size_t kChunk = 32;
  std::array<Type, kInline> inline_;
  Vec<Box<Type[]>> chunks_;
  size_t size_ = 0;
};

// ---------------------------------------------------------------------------
// Generics.

struct GenericParam {
  enum class Kind : uint8_t { Lifetime, Type, Const };
  Kind kind = Kind::Type;
  Tokens attrs;                      // outer attributes on the parameter
  Tokens name;                       // `'a` (two trees) or the identifier
  const TokenTree* ident = nullptr;  // the identifier ('a: the `a`)
  const TokenTree* colon = nullptr;  // before bounds or the const type
  Tokens bounds;                     // Lifetime, Type: may be empty
  Tokens const_type;                 // Const: the type
  const TokenTree* eq = nullptr;     // before the default
  Tokens default_value;              // Type, Const
  const TokenTree* comma = nullptr;  // the comma after it, if written
  Tokens tokens;                     // the whole parameter without the comma
};

struct WherePredicate {
  Tokens tokens;                     // without the comma
  const TokenTree* comma = nullptr;  // the comma after it, if written
};

struct WhereClause {
  const TokenTree* where_token = nullptr;
  Vec<WherePredicate> predicates;
};

struct Generics {
  const TokenTree* lt = nullptr;  // null when there is no parameter list
  const TokenTree* gt = nullptr;
  Vec<GenericParam> params;
  Opt<WhereClause> where_clause;

  bool has_type_param() const;

  // These write the declaration's own trees to any output that appends runs
  // of trees (`append(first, last)`: a TokenStream, or a TokenBuffer that
  // encodes them straight into an answer).
  //
  // `<'a, T: Clone, const N: usize>` without defaults; nothing when there are
  // no parameters.
  template <class Out>
  void impl_generics(Out& out) const;
  // `<'a, T, N>`; nothing when there are no parameters.
  template <class Out>
  void ty_generics(Out& out) const;
  // `where P1, P2` as written; nothing when absent or without predicates.
  template <class Out>
  void where_clause_tokens(Out& out) const;
  // The predicates as written, followed by a comma when there are any and
  // the last has none; nothing when there are none.
  void where_predicates_with_comma(TokenStream& out) const;
};

template <class Out>
void Generics::impl_generics(Out& out) const {
  if (params.empty()) return;
  auto one = [&out](const TokenTree* t) { out.append(t, t + 1); };
  auto run = [&out](Tokens r) { out.append(r.first, r.last); };
  one(lt);
  for (const GenericParam& p : params) {
    run(p.attrs);
    if (p.kind == GenericParam::Kind::Const) {
      // The `const` keyword directly precedes the name.
      one(p.name.first - 1);
      run(p.name);
      one(p.colon);
      run(p.const_type);
    } else {
      run(p.name);
      if (!p.bounds.empty()) {
        one(p.colon);
        run(p.bounds);
      }
    }
    if (p.comma) one(p.comma);
  }
  one(gt);
}

template <class Out>
void Generics::ty_generics(Out& out) const {
  if (params.empty()) return;
  out.append(lt, lt + 1);
  for (const GenericParam& p : params) {
    out.append(p.name.first, p.name.last);
    if (p.comma) out.append(p.comma, p.comma + 1);
  }
  out.append(gt, gt + 1);
}

template <class Out>
void Generics::where_clause_tokens(Out& out) const {
  if (!where_clause || where_clause->predicates.empty()) return;
  const TokenTree* where = where_clause->where_token;
  out.append(where, where + 1);
  for (const WherePredicate& p : where_clause->predicates) {
    out.append(p.tokens.first, p.tokens.last);
    if (p.comma) out.append(p.comma, p.comma + 1);
  }
}

// ---------------------------------------------------------------------------
// Declaration.

struct Field {
  Vec<Attribute> attrs;
  Tokens vis;
  const TokenTree* ident = nullptr;  // named fields only
  const Type* ty = nullptr;
  Tokens ty_tokens;
  Tokens tokens;  // the whole field: attributes, visibility, name, type
};

struct Fields {
  enum class Kind : uint8_t { Named, Unnamed, Unit };
  Kind kind = Kind::Unit;
  const TokenTree* group = nullptr;  // the brace or parenthesis group
  Vec<Field> fields;
};

struct Variant {
  Vec<Attribute> attrs;
  const TokenTree* ident = nullptr;
  Fields fields;
  Tokens discriminant;  // the expression after `=`, if any
  Tokens tokens;        // the whole variant, attributes and discriminant too
};

struct Declaration {
  enum class Kind : uint8_t { Struct, Enum, Union };

  TokenStream input;  // owns the storage every node points into
  Vec<Attribute> attrs;
  Tokens vis;
  Kind kind = Kind::Struct;
  const TokenTree* keyword = nullptr;
  const TokenTree* ident = nullptr;
  Generics generics;
  Fields fields;          // Struct, Union
  Vec<Variant> variants;  // Enum
  Tokens tokens;          // the whole declaration
  TypeArena types;        // storage of every parsed type node
};

// An identifier usable as a name (a field, variant, parameter or item): any
// raw identifier, or one that is not a keyword of `edition`, `_`, `self`,
// `Self`, `super` or `crate`.
bool is_name_ident(const TokenTree* t, Edition edition);

// Parses a whole stream as a derive declaration; every token must be
// consumed. Its words are keywords as `edition` has them: tokens from a
// compiler are `Edition::Any` (core/edition.h). The result is
// heap-allocated so node addresses stay put.
Result<Box<Declaration>> parse_declaration(TokenStream input, Edition edition = Edition::Any);

// Parses a whole stream as one type, into `arena` (tests, tools).
Result<const Type*> parse_type(const TokenStream& input, TypeArena& arena,
                               Edition edition = Edition::Any);

}  // namespace zarnel::syntax
