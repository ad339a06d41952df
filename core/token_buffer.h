// Generated tokens, written straight in the answer's wire encoding
// (core/wire.h). Building the answer is appending bytes: a template's own
// tokens are copied as bytes encoded in advance, nested pieces are written
// in place, and handing the answer to the host needs no second pass over it
// (the C ABI passes the very block on). Records are written through a
// pointer into room claimed once per record; an empty buffer owns no memory.
// A buffer may be given a limit: growing past it throws TokenBuffer::Full,
// so that an answer too large to hand over stops being written at once.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "core/box.h"
#include "core/result.h"
#include "core/token.h"
#include "core/wire.h"

namespace zarnel {

class TokenBuffer {
 public:
  // Thrown when writing would take the buffer past its limit; the bytes
  // written before stay as they were.
  struct Full {};

  TokenBuffer() = default;
  TokenBuffer(const TokenBuffer& other) { append(other); }
  TokenBuffer(TokenBuffer&& other) noexcept { swap(other); }
  TokenBuffer& operator=(const TokenBuffer& other) {
    if (this != &other) {
      size_ = 0;
      append(other);
    }
    return *this;
  }
  TokenBuffer& operator=(TokenBuffer&& other) noexcept {
    TokenBuffer taken(std::move(other));
    swap(taken);
    return *this;
  }

  bool empty() const { return size_ == 0; }
  std::string_view bytes() const { return {data_.get(), size_}; }
  // Room for `n` bytes in all, so that writing them allocates at most once.
  void reserve(size_t n) {
    if (n > capacity_) grow_to(n);
  }
  // At most `bytes` bytes in all from now on (checked only when the buffer
  // grows, so the writers pay nothing for it); SIZE_MAX for no limit. A
  // copy has none.
  void set_limit(size_t bytes) { limit_ = bytes; }
  size_t limit() const { return limit_; }
  // Drops the bytes from `size` on, which must be where a record started.
  void truncate(size_t size) {
    if (size < size_) size_ = size;
  }

  void ident(std::string_view text, Span span, bool raw = false) {
    char* p = claim(kTextRecordHead + text.size());
    *p++ = static_cast<char>(raw ? wire::kRaw : wire::kIdent);
    p = wire::put_varint(p, span.id);
    commit(put_text(p, text));
  }
  // An identifier at `span` that resolves names where `resolved` does; the
  // plain record when that is its own span.
  void ident(std::string_view text, Span span, bool raw, Span resolved) {
    if (resolved.id != 0 && resolved.id != span.id) {
      char* p = claim(1 + kMaxVarint);
      *p++ = static_cast<char>(wire::kResolved);
      commit(wire::put_varint(p, resolved.id));
    }
    ident(text, span, raw);
  }
  void punct(char ch, Spacing spacing, Span span) {
    char* p = claim(2 + kMaxVarint);
    *p++ = static_cast<char>(spacing == Spacing::Joint ? wire::kJoint : wire::kAlone);
    *p++ = ch;
    commit(wire::put_varint(p, span.id));
  }
  // A literal by its text; an unsuffixed decimal that fits in 32 bits goes
  // out as an integer the host can make without lexing.
  void literal(std::string_view text, Span span);
  void u32_unsuffixed(uint32_t value, Span span);
  // A group: open, its contents, close.
  void open(Delimiter delimiter, Span span) {
    char* p = claim(2 + kMaxVarint);
    *p++ = static_cast<char>(wire::kGroup);
    *p++ = static_cast<char>(delimiter);
    commit(wire::put_varint(p, span.id));
  }
  void close() { append_byte(static_cast<char>(wire::kEnd)); }

  void append(const TokenBuffer& other) { append_bytes(other.bytes()); }
  // Input trees, in the answer's form (a group keeps its whole span).
  void append(const TokenTree& tree) {
    switch (tree.kind) {
      case TokenKind::Ident: ident(tree.text, tree.span, tree.raw, tree.open); return;
      case TokenKind::Punct: punct(tree.ch, tree.spacing, tree.span); return;
      case TokenKind::Literal: literal(tree.text, tree.span); return;
      case TokenKind::Group: append_groups(&tree, &tree + 1); return;
    }
  }
  void append(const TokenStream& stream) { append(stream.begin(), stream.end()); }
  void append(const TokenTree* first, const TokenTree* last) {
    for (const TokenTree* t = first; t != last; ++t) append(*t);
  }
  void append_bytes(std::string_view encoded) {
    if (encoded.empty()) return;
    if (capacity_ - size_ < encoded.size()) {
      grow_and_append(encoded);
      return;
    }
    std::memcpy(data_.get() + size_, encoded.data(), encoded.size());
    size_ += encoded.size();
  }

  // Records encoded with the call-site span, written with `span` instead:
  // `span_at` lists, in increasing order, the offsets in `encoded` of the
  // records' span bytes (the call site's id is the one byte 0). One claim of
  // room covers the whole run.
  void append_respanned(std::string_view encoded, const uint32_t* span_at, size_t spans, Span span);

  // The tokens as a stream (tests and tools; groups get one span), or the
  // decoder's reason why they do not decode. The bytes are copied behind
  // the magic first: a buffer written behind it decodes where it is
  // (answer_tokens).
  Result<TokenStream> to_stream() const;

  // Hands the bytes over, leaving the buffer empty: an answer goes to the
  // host in the block it was written in. Null when nothing was written.
  Box<char[]> release() {
    size_ = capacity_ = 0;
    return std::move(data_);
  }

 private:
  static constexpr size_t kMaxVarint = 5;
  // Tag, span and length: what a text record needs besides its text.
  static constexpr size_t kTextRecordHead = 1 + 2 * kMaxVarint;
  // Generated pieces are a few hundred bytes: one allocation up front beats
  // growing through every small capacity.
  static constexpr size_t kFirstCapacity = 256;

  // Records are written through a pointer into reserved room: `claim` makes
  // room for at most `n` bytes and `commit` takes what was written.
  char* claim(size_t n) {
    if (capacity_ - size_ < n) grow_to(size_ + n);
    return data_.get() + size_;
  }
  void commit(char* end) { size_ = static_cast<size_t>(end - data_.get()); }
  void append_byte(char byte) {
    *claim(1) = byte;
    ++size_;
  }
  static char* put_text(char* p, std::string_view text) {
    p = wire::put_varint(p, static_cast<uint32_t>(text.size()));
    if (!text.empty()) std::memcpy(p, text.data(), text.size());
    return p + text.size();
  }
  void grow_to(size_t n) { move_to_block_of(n); }
  // `encoded` may be this buffer's own bytes: the old block goes only after
  // they are copied.
  void grow_and_append(std::string_view encoded);
  // Moves the bytes to a block of at least `n` bytes, and at most the
  // limit; returns the old one. Throws Full when `n` is past the limit.
  Box<char[]> move_to_block_of(size_t n);
  // Groups, walked without recursion (input trees may nest deeply).
  void append_groups(const TokenTree* first, const TokenTree* last);
  void swap(TokenBuffer& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
    std::swap(limit_, other.limit_);
  }

  Box<char[]> data_;
  size_t size_ = 0;
  size_t capacity_ = 0;
  size_t limit_ = SIZE_MAX;
};

// The tokens of an answer buffer that starts with the magic, decoded where
// it is, or the decoder's reason why they do not decode.
Result<TokenStream> answer_tokens(std::string_view framed);

}  // namespace zarnel
