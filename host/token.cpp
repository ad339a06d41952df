/*
 * Implements copy-on-write storage for token streams and the functions that build single trees. A
 * null storage pointer means an empty stream. Writes here get their vector from `mutable_trees`,
 * except that appending to an empty stream just adopts the other's storage. The builders set the
 * fields their kind uses and leave the rest at their defaults.
 */
#include "host/token.h"

#include <cassert>
#include <iterator>

namespace zarnel {

const TokenTree* TokenStream::begin() const {
  // Without storage both ends are null, so a loop over the stream runs zero times.
  return trees_ ? trees_->data() : nullptr;
}
const TokenTree* TokenStream::end() const {
  return trees_ ? trees_->data() + trees_->size() : nullptr;
}
const TokenTree& TokenStream::operator[](size_t i) const {
  assert(trees_ && i < trees_->size());
  return (*trees_)[i];
}
const TokenTree& TokenStream::back() const {
  assert(trees_ && !trees_->empty());
  return trees_->back();
}

// Returns a vector this stream alone owns, creating or cloning it if needed. A clone copies the
// trees, but streams nested in groups stay shared until written themselves. Pointers taken from
// `begin()` earlier may no longer belong to this stream.
std::vector<TokenTree>& TokenStream::mutable_trees() {
  if (!trees_) {
    trees_ = std::make_shared<std::vector<TokenTree>>();
  } else if (trees_.use_count() > 1) {
    trees_ = std::make_shared<std::vector<TokenTree>>(*trees_);
  }
  return *trees_;
}

void TokenStream::push_shared(TokenTree tree) {
  mutable_trees().push_back(std::move(tree));
}

void TokenStream::append(const TokenStream& other) {
  // Returning early avoids allocating or cloning storage for nothing.
  if (other.empty()) return;
  if (empty()) {
    trees_ = other.trees_;  // share: copy on the next write
    return;
  }
  append(other.begin(), other.end());
}

void TokenStream::append(const TokenTree* first, const TokenTree* last) {
  if (first == last) return;
  auto& v = mutable_trees();
  v.insert(v.end(), first, last);
}

void TokenStream::append_moved(TokenTree* first, TokenTree* last) {
  if (first == last) return;
  auto& v = mutable_trees();
  v.reserve(v.size() + static_cast<size_t>(last - first));
  v.insert(v.end(), std::make_move_iterator(first), std::make_move_iterator(last));
}

void TokenStream::reserve(size_t n) { mutable_trees().reserve(n); }

TokenTree TokenTree::ident(std::string_view text, Span span, bool raw) {
  TokenTree t;
  t.kind = TokenKind::Ident;
  t.text = std::string(text);
  t.raw = raw;
  t.span = span;
  return t;
}

TokenTree TokenTree::ident_maybe_raw(std::string_view text, Span span) {
  // "r#type" becomes the text "type" with `raw` set, while a bare "r#" has no name after the
  // prefix and stays plain text.
  if (text.size() > 2 && text.substr(0, 2) == "r#") {
    return ident(text.substr(2), span, true);
  }
  return ident(text, span, false);
}

TokenTree TokenTree::punct(char ch, Spacing spacing, Span span) {
  TokenTree t;
  t.kind = TokenKind::Punct;
  t.ch = ch;
  t.spacing = spacing;
  t.span = span;
  return t;
}

TokenTree TokenTree::literal(std::string_view text, Span span) {
  TokenTree t;
  t.kind = TokenKind::Literal;
  t.text = std::string(text);
  t.span = span;
  return t;
}

TokenTree TokenTree::group(Delimiter delimiter, TokenStream stream, Span span) {
  return group(delimiter, std::move(stream), span, span, span);
}

TokenTree TokenTree::group(Delimiter delimiter, TokenStream stream, Span span,
                           Span open, Span close) {
  TokenTree t;
  t.kind = TokenKind::Group;
  t.delimiter = delimiter;
  t.stream = std::move(stream);
  t.span = span;
  t.open = open;
  t.close = close;
  return t;
}

TokenTree TokenTree::u32_unsuffixed(uint32_t value, Span span) {
  return literal(std::to_string(value), span);
}

std::string TokenTree::ident_text() const {
  // Restoring the prefix keeps `r#type` distinct from `type` when names are compared.
  return raw ? "r#" + text : text;
}

void TokenTree::set_span(Span s) {
  span = s;
  // Trees inside the group keep their spans; `respan` is what reaches them.
  if (kind == TokenKind::Group) {
    open = s;
    close = s;
  }
}

}  // namespace zarnel
