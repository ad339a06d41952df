// The token model: the same shape as the host compiler's proc-macro tokens.
//
// A TokenStream is a shared, immutable-once-shared vector of trees. Copying a
// stream is a reference-count bump; appending to a stream whose storage is
// shared copies it first (copy on write). Generated code copies and splices
// streams constantly, so this keeps those operations cheap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>

#include "core/text.h"

namespace zarnel {

// An opaque source position: an index into a side table owned by whoever
// produced the tokens (the lexer's SourceMap, or the host bridge's span
// table). Id 0 is always the call site of the derive. Tables stay below
// 2^31 entries: bit 31 marks a span that resolves names at the call site.
struct Span {
  uint32_t id = 0;
  static constexpr uint32_t kCallSiteResolution = 0x80000000u;
  static constexpr Span call_site() { return Span{0}; }
  // The same place, resolving names as the call site does (the host's
  // `span.resolved_at(Span::call_site())`): a compile error at a user's
  // tokens names `::core::compile_error!` as the derive's own edition has
  // it, where `::core` is the crate (in a 2015 crate's own code it is
  // `crate::core`). Each such span costs the host a call to make.
  constexpr Span resolved_at_call_site() const {
    return Span{id == 0 ? 0 : id | kCallSiteResolution};
  }
  constexpr bool resolves_at_call_site() const { return (id & kCallSiteResolution) != 0; }
  // Where it is, however it resolves.
  constexpr Span place() const { return Span{id & ~kCallSiteResolution}; }
  friend constexpr bool operator==(Span a, Span b) { return a.id == b.id; }
};

enum class Delimiter : uint8_t { Parenthesis, Brace, Bracket, None };
enum class Spacing : uint8_t { Alone, Joint };
enum class TokenKind : uint8_t { Group, Ident, Punct, Literal };

struct TokenTree;
class TokenArena;

// A count of owners that derives running on other threads may change at
// once. The compilers' atomic builtins where there are any: <atomic> would
// cost every file that includes this header more to compile than the token
// model itself.
struct RefCount {
  uint32_t n;

#if defined(__GNUC__) || defined(__clang__)
  uint32_t load() const { return __atomic_load_n(&n, __ATOMIC_RELAXED); }
  void add() { __atomic_fetch_add(&n, 1, __ATOMIC_RELAXED); }
  // The count before.
  uint32_t sub() { return __atomic_fetch_sub(&n, 1, __ATOMIC_ACQ_REL); }
#else
  uint32_t load() const;
  void add();
  uint32_t sub();
#endif
};

class TokenStream {
 public:
  TokenStream() = default;
  TokenStream(const TokenStream& other) noexcept : block_(other.block_) { retain(); }
  TokenStream(TokenStream&& other) noexcept : block_(other.block_) { other.block_ = nullptr; }
  TokenStream& operator=(const TokenStream& other) noexcept {
    if (block_ != other.block_) {
      TokenStream copy(other);
      swap(copy);
    }
    return *this;
  }
  TokenStream& operator=(TokenStream&& other) noexcept {
    TokenStream taken(std::move(other));
    swap(taken);
    return *this;
  }
  ~TokenStream() {
    if (block_) release();  // most trees are not groups: keep that inline
  }

  bool empty() const;
  size_t size() const;
  const TokenTree* begin() const;
  const TokenTree* end() const;
  const TokenTree& operator[](size_t i) const;
  const TokenTree& back() const;

  void push(TokenTree tree);
  // Pushes `make()`, which returns a TokenTree, building it in place; returns
  // the new last tree, for builders that fill a group's stream in place. The
  // reference is valid until this stream next changes.
  template <class Make>
  TokenTree& push_made(Make&& make);
  void append(const TokenStream& other);
  void append(const TokenTree* first, const TokenTree* last);
  // Moves the trees in, leaving them empty: builders that collect a group's
  // trees in a scratch vector hand them over without copying strings.
  void append_moved(TokenTree* first, TokenTree* last);
  void reserve(size_t n);
  void clear() { release(); }

  // Identity of the shared storage: two streams that share storage hold the
  // same trees. Used by slices to stay valid without copying.
  const void* storage() const { return block_; }

 private:
  // One allocation holds a reference count, the size and capacity, and the
  // trees themselves; decoded groups get blocks of exactly their size.
  struct Block;
  struct ArenaHeader;
  friend class TokenArena;
  void swap(TokenStream& other) noexcept { std::swap(block_, other.block_); }
  void retain() const noexcept;
  void release() noexcept;
  static void drop_arena_user(ArenaHeader* arena) noexcept;
  void push_slow(TokenTree tree);
  // Makes the storage unshared with room for `extra` more trees.
  void make_room(size_t extra);
  Block* block_ = nullptr;
};

// One token tree. A flat record rather than a class hierarchy: the kind says
// which members are meaningful.
//   Group:   delimiter, stream, span (whole group), open, close
//   Ident:   text (without any r# prefix), raw, span; `open` when not 0:
//            the span whose name resolution (hygiene) it takes, see
//            resolution()
//   Punct:   ch, spacing, span
//   Literal: text (exactly as written, suffix included), span
struct TokenTree {
  // First, at offset 0, so that a long text's heap pointer is word-aligned
  // (leak checkers scan aligned words for pointers); the one-byte members
  // fill the rest of that word and the next: a tree is 40 bytes.
  Text text;
  TokenKind kind = TokenKind::Punct;
  Delimiter delimiter = Delimiter::None;
  Spacing spacing = Spacing::Alone;
  bool raw = false;
  char ch = 0;
  Span span;
  Span open;
  Span close;
  TokenStream stream;

  static TokenTree ident(std::string_view text, Span span, bool raw = false);
  // Makes an identifier from text that may start with "r#".
  static TokenTree ident_maybe_raw(std::string_view text, Span span);
  // An identifier located at `span` that resolves where `resolved` does: a
  // name that must find a binding made in another macro context.
  static TokenTree ident_resolved_at(std::string_view text, Span span, Span resolved,
                                     bool raw = false);
  static TokenTree punct(char ch, Spacing spacing, Span span);
  static TokenTree literal(std::string_view text, Span span);
  static TokenTree group(Delimiter delimiter, TokenStream stream, Span span);
  static TokenTree group(Delimiter delimiter, TokenStream stream, Span span, Span open, Span close);
  // An unsuffixed decimal integer literal.
  static TokenTree u32_unsuffixed(uint32_t value, Span span);

  bool is_group() const { return kind == TokenKind::Group; }
  bool is_ident() const { return kind == TokenKind::Ident; }
  bool is_punct() const { return kind == TokenKind::Punct; }
  bool is_literal() const { return kind == TokenKind::Literal; }
  bool is_punct(char c) const { return kind == TokenKind::Punct && ch == c; }
  bool is_group(Delimiter d) const { return kind == TokenKind::Group && delimiter == d; }
  // A plain (non-raw) identifier with exactly this text.
  bool is_keyword(std::string_view word) const {
    return kind == TokenKind::Ident && !raw && text == word;
  }
  // The span whose hygiene an identifier takes: its own, unless it was made
  // to resolve elsewhere. Only identifiers carry a second span; the id 0 in
  // `open` means none, as the engine never resolves a name at the call site
  // that it located elsewhere.
  Span resolution() const { return open.id != 0 ? open : span; }
  bool resolves_elsewhere() const {
    return kind == TokenKind::Ident && open.id != 0 && open.id != span.id;
  }
  // Identifier text as compared by the system: raw identifiers keep "r#".
  std::string ident_text() const;

  // Sets the span; for a group, the open, close and whole span alike.
  void set_span(Span s);

  TokenTree() = default;

 private:
  // Identifiers and literals: the text is built in place, not assigned.
  TokenTree(TokenKind k, std::string_view t, Span s) : text(t), kind(k), span(s) {}
};

static_assert(sizeof(TokenTree) <= 40, "a token tree stays 40 bytes on 64-bit hosts");
static_assert(offsetof(TokenTree, text) % alignof(char*) == 0,
              "a text's heap pointer sits at an aligned offset of its tree");

// Defined here, where TokenTree is complete: the fast paths stay inline.
struct alignas(TokenTree) TokenStream::Block {
  RefCount refs;
  uint32_t size;
  uint32_t capacity;
  ArenaHeader* arena;  // the shared allocation it was carved from, if any
  TokenTree* trees() { return reinterpret_cast<TokenTree*>(this + 1); }
};

// One allocation for many streams whose sizes are known up front (the
// decoder's groups). Each carved stream is an ordinary TokenStream; the
// allocation is freed when the arena and every stream carved from it are
// gone. A carved stream that outgrows its room moves to storage of its own.
class TokenArena {
 public:
  TokenArena(size_t streams, size_t trees);
  ~TokenArena();
  TokenArena(const TokenArena&) = delete;
  TokenArena& operator=(const TokenArena&) = delete;

  // An empty stream with room for `capacity` trees; at most `streams` calls,
  // `trees` in all. A capacity of 0 gives a plain empty stream.
  TokenStream carve(uint32_t capacity);

 private:
  TokenStream::ArenaHeader* header_ = nullptr;
  char* next_ = nullptr;
};

inline void TokenStream::retain() const noexcept {
  if (block_) block_->refs.add();
}
inline bool TokenStream::empty() const { return !block_ || block_->size == 0; }
inline size_t TokenStream::size() const { return block_ ? block_->size : 0; }
inline const TokenTree* TokenStream::begin() const { return block_ ? block_->trees() : nullptr; }
inline const TokenTree* TokenStream::end() const {
  return block_ ? block_->trees() + block_->size : nullptr;
}
// The common case, a stream that owns its storage alone and has room, stays
// inline.
inline void TokenStream::push(TokenTree tree) {
  if (block_ && block_->size < block_->capacity && block_->refs.load() == 1) {
    new (block_->trees() + block_->size) TokenTree(std::move(tree));
    ++block_->size;
    return;
  }
  push_slow(std::move(tree));
}
template <class Make>
TokenTree& TokenStream::push_made(Make&& make) {
  if (!block_ || block_->size == block_->capacity || block_->refs.load() != 1) {
    make_room(1);
  }
  // A prvalue initialiser: the tree is made directly in its slot.
  TokenTree* slot = new (block_->trees() + block_->size) TokenTree(make());
  ++block_->size;
  return *slot;
}

inline TokenTree TokenTree::ident(std::string_view text, Span span, bool raw) {
  TokenTree t(TokenKind::Ident, text, span);
  t.raw = raw;
  return t;
}

inline TokenTree TokenTree::ident_resolved_at(std::string_view text, Span span, Span resolved,
                                              bool raw) {
  TokenTree t = ident(text, span, raw);
  t.open = resolved;
  return t;
}

inline TokenTree TokenTree::punct(char ch, Spacing spacing, Span span) {
  TokenTree t;
  t.kind = TokenKind::Punct;
  t.ch = ch;
  t.spacing = spacing;
  t.span = span;
  return t;
}

inline TokenTree TokenTree::literal(std::string_view text, Span span) {
  return TokenTree(TokenKind::Literal, text, span);
}

}  // namespace zarnel
