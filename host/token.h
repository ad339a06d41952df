// The token model: the same shape as the host compiler's proc-macro tokens.
//
// A TokenStream is a shared, immutable-once-shared vector of trees. Copying a
// stream is a reference-count bump; appending to a stream whose storage is
// shared copies it first (copy on write). Generated code copies and splices
// streams constantly, so this keeps those operations cheap.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zarnel {

// An opaque source position: an index into a side table owned by whoever
// produced the tokens (the lexer's SourceMap, or the host bridge's span
// table). Id 0 is always the call site of the derive.
struct Span {
  uint32_t id = 0;
  static constexpr Span call_site() { return Span{0}; }
  friend constexpr bool operator==(Span a, Span b) { return a.id == b.id; }
};

enum class Delimiter : uint8_t { Parenthesis, Brace, Bracket, None };
enum class Spacing : uint8_t { Alone, Joint };
enum class TokenKind : uint8_t { Group, Ident, Punct, Literal };

struct TokenTree;

class TokenStream {
 public:
  TokenStream() = default;

  bool empty() const;
  size_t size() const;
  const TokenTree* begin() const;
  const TokenTree* end() const;
  const TokenTree& operator[](size_t i) const;
  const TokenTree& back() const;

  void push(TokenTree tree);
  void append(const TokenStream& other);
  void append(const TokenTree* first, const TokenTree* last);
  // Moves the trees in, leaving them empty: builders that collect a group's
  // trees in a scratch vector hand them over without copying strings.
  void append_moved(TokenTree* first, TokenTree* last);
  void reserve(size_t n);
  void clear() { trees_.reset(); }

  // Identity of the shared storage: two streams that share storage hold the
  // same trees. Used by slices to stay valid without copying.
  const void* storage() const { return trees_.get(); }

 private:
  void push_shared(TokenTree tree);
  std::vector<TokenTree>& mutable_trees();
  std::shared_ptr<std::vector<TokenTree>> trees_;
};

// One token tree. A flat record rather than a class hierarchy: the kind says
// which members are meaningful.
//   Group:   delimiter, stream, span (whole group), open, close
//   Ident:   text (without any r# prefix), raw, span
//   Punct:   ch, spacing, span
//   Literal: text (exactly as written, suffix included), span
struct TokenTree {
  TokenKind kind = TokenKind::Punct;
  Delimiter delimiter = Delimiter::None;
  Spacing spacing = Spacing::Alone;
  bool raw = false;
  char ch = 0;
  Span span;
  Span open;
  Span close;
  std::string text;
  TokenStream stream;

  static TokenTree ident(std::string_view text, Span span, bool raw = false);
  // Makes an identifier from text that may start with "r#".
  static TokenTree ident_maybe_raw(std::string_view text, Span span);
  static TokenTree punct(char ch, Spacing spacing, Span span);
  static TokenTree literal(std::string_view text, Span span);
  static TokenTree group(Delimiter delimiter, TokenStream stream, Span span);
  static TokenTree group(Delimiter delimiter, TokenStream stream, Span span,
                         Span open, Span close);
  // An unsuffixed decimal integer literal.
  static TokenTree u32_unsuffixed(uint32_t value, Span span);

  bool is_group() const { return kind == TokenKind::Group; }
  bool is_ident() const { return kind == TokenKind::Ident; }
  bool is_punct() const { return kind == TokenKind::Punct; }
  bool is_literal() const { return kind == TokenKind::Literal; }
  bool is_punct(char c) const { return kind == TokenKind::Punct && ch == c; }
  bool is_group(Delimiter d) const {
    return kind == TokenKind::Group && delimiter == d;
  }
  // A plain (non-raw) identifier with exactly this text.
  bool is_keyword(std::string_view word) const {
    return kind == TokenKind::Ident && !raw && text == word;
  }
  // Identifier text as compared by the system: raw identifiers keep "r#".
  std::string ident_text() const;

  // Sets the span; for a group, the open, close and whole span alike.
  void set_span(Span s);
};

// Defined here, where TokenTree is complete: the vector's members need it.
inline bool TokenStream::empty() const { return !trees_ || trees_->empty(); }
inline size_t TokenStream::size() const { return trees_ ? trees_->size() : 0; }
// The common case, a stream that owns its storage alone, stays inline.
inline void TokenStream::push(TokenTree tree) {
  if (trees_ && trees_.use_count() == 1) {
    trees_->push_back(std::move(tree));
    return;
  }
  push_shared(std::move(tree));
}

}  // namespace zarnel
