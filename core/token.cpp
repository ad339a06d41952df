#include "core/token.h"

#include <cassert>
#if !(defined(__GNUC__) || defined(__clang__))
#include <atomic>
#endif
#include <cstdint>
#include <new>

namespace zarnel {

#if !(defined(__GNUC__) || defined(__clang__))
// Elsewhere (MSVC) the same operations through the standard library.
uint32_t RefCount::load() const {
  return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(n)).load(std::memory_order_relaxed);
}
void RefCount::add() { std::atomic_ref<uint32_t>(n).fetch_add(1, std::memory_order_relaxed); }
uint32_t RefCount::sub() {
  return std::atomic_ref<uint32_t>(n).fetch_sub(1, std::memory_order_acq_rel);
}
#endif

const TokenTree& TokenStream::operator[](size_t i) const {
  assert(block_ && i < block_->size);
  return block_->trees()[i];
}
const TokenTree& TokenStream::back() const {
  assert(block_ && block_->size > 0);
  return block_->trees()[block_->size - 1];
}

struct TokenStream::ArenaHeader {
  RefCount users;  // the arena object, and each live block
};

void TokenStream::drop_arena_user(ArenaHeader* a) noexcept {
  if (a->users.sub() == 1) {
    a->~ArenaHeader();
    ::operator delete(a);
  }
}

void TokenStream::release() noexcept {
  Block* b = block_;
  block_ = nullptr;
  if (!b || b->refs.sub() != 1) return;
  // Trees own streams of their own; destroying them releases those in turn.
  // The depth of that is the depth of the token tree, which the lexer and
  // the decoder cap.
  TokenTree* t = b->trees();
  for (uint32_t i = 0; i < b->size; ++i) t[i].~TokenTree();
  ArenaHeader* arena = b->arena;
  b->~Block();
  if (arena) {
    drop_arena_user(arena);
  } else {
    ::operator delete(b);
  }
}

TokenArena::TokenArena(size_t streams, size_t trees) {
  if (streams == 0) return;
  // The header is padded so the blocks after it stay aligned for trees.
  constexpr size_t kHeaderBytes = (sizeof(TokenStream::ArenaHeader) + alignof(TokenTree) - 1) /
                                  alignof(TokenTree) * alignof(TokenTree);
  size_t bytes = kHeaderBytes + streams * sizeof(TokenStream::Block) + trees * sizeof(TokenTree);
  void* raw = ::operator new(bytes);
  header_ = new (raw) TokenStream::ArenaHeader{{1}};
  next_ = static_cast<char*>(raw) + kHeaderBytes;
}

TokenArena::~TokenArena() {
  if (header_) TokenStream::drop_arena_user(header_);
}

TokenStream TokenArena::carve(uint32_t capacity) {
  TokenStream s;
  if (capacity == 0) return s;
  assert(header_);
  header_->users.add();
  assert(next_);
  s.block_ = new (next_) TokenStream::Block{{1}, 0, capacity, header_};
  next_ += sizeof(TokenStream::Block) + capacity * sizeof(TokenTree);
  return s;
}

void TokenStream::make_room(size_t extra) {
  size_t size = this->size();
  bool unique = block_ && block_->refs.load() == 1;
  if (unique && block_->capacity - size >= extra) return;
  size_t want = size + extra;
  if (want > UINT32_MAX) throw std::bad_alloc();
  size_t capacity = want;
  // Growing a stream we own doubles it, so pushes stay amortised O(1); a copy
  // of a shared stream, or a first allocation, gets exactly what is asked.
  if (unique) {
    const size_t doubled = 2 * size < UINT32_MAX ? 2 * size : UINT32_MAX;
    if (doubled > capacity) capacity = doubled;
  }
  if (extra == 1 && capacity < 4) capacity = 4;  // a builder pushing
  void* raw = ::operator new(sizeof(Block) + capacity * sizeof(TokenTree));
  Block* fresh = new (raw) Block{{1}, 0, static_cast<uint32_t>(capacity), nullptr};
  TokenTree* to = fresh->trees();
  const TokenTree* from = begin();
  try {
    for (; fresh->size < size; ++fresh->size) {
      if (unique) {
        new (to + fresh->size) TokenTree(std::move(block_->trees()[fresh->size]));
      } else {
        new (to + fresh->size) TokenTree(from[fresh->size]);
      }
    }
  } catch (...) {
    // Only a copy can throw (moving a tree does not): drop the partial copy.
    TokenStream undo;
    undo.block_ = fresh;
    throw;
  }
  release();
  block_ = fresh;
}

void TokenStream::push_slow(TokenTree tree) {
  make_room(1);
  new (block_->trees() + block_->size) TokenTree(std::move(tree));
  ++block_->size;
}

void TokenStream::append(const TokenStream& other) {
  if (other.empty()) return;
  if (empty()) {
    *this = other;  // share: copy on the next write
    return;
  }
  append(other.begin(), other.end());
}

void TokenStream::append(const TokenTree* first, const TokenTree* last) {
  if (first == last) return;
  size_t n = static_cast<size_t>(last - first);
  // Trees of this very stream: hold on to them while the storage changes.
  TokenStream keep;
  auto at = reinterpret_cast<uintptr_t>(first);
  if (at >= reinterpret_cast<uintptr_t>(begin()) && at < reinterpret_cast<uintptr_t>(end())) {
    keep = *this;
  }
  make_room(n);
  for (; first != last; ++first) {
    new (block_->trees() + block_->size) TokenTree(*first);
    ++block_->size;
  }
}

void TokenStream::append_moved(TokenTree* first, TokenTree* last) {
  if (first == last) return;
  make_room(static_cast<size_t>(last - first));
  for (; first != last; ++first) {
    new (block_->trees() + block_->size) TokenTree(std::move(*first));
    ++block_->size;
  }
}

void TokenStream::reserve(size_t n) {
  if (n > size()) make_room(n - size());
}

TokenTree TokenTree::ident_maybe_raw(std::string_view text, Span span) {
  if (text.size() > 2 && text.substr(0, 2) == "r#") {
    return ident(text.substr(2), span, true);
  }
  return ident(text, span, false);
}

TokenTree TokenTree::group(Delimiter delimiter, TokenStream stream, Span span) {
  return group(delimiter, std::move(stream), span, span, span);
}

TokenTree TokenTree::group(Delimiter delimiter, TokenStream stream, Span span, Span open,
                           Span close) {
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
  std::string out = raw ? "r#" : "";
  out += text.view();
  return out;
}

void TokenTree::set_span(Span s) {
  span = s;
  if (kind == TokenKind::Group) {
    open = s;
    close = s;
  }
}

}  // namespace zarnel
