// Generated tokens, written straight in the answer's wire encoding
// (host/wire.h). Building the answer is appending bytes: nested pieces are
// joined by copying bytes, not token trees, and handing the answer to the
// host needs no second pass over it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/token.h"

namespace zarnel {

class TokenBuffer {
 public:
  TokenBuffer() = default;

  bool empty() const { return bytes_.empty(); }
  const std::string& bytes() const { return bytes_; }
  void reserve(size_t n) { bytes_.reserve(n); }

  void ident(std::string_view text, Span span, bool raw = false);
  void punct(char ch, Spacing spacing, Span span);
  // A literal by its text; an unsuffixed decimal that fits in 32 bits goes
  // out as an integer the host can make without lexing.
  void literal(std::string_view text, Span span);
  void u32_unsuffixed(uint32_t value, Span span);
  // A group: open, its contents, close.
  void open(Delimiter delimiter, Span span);
  void close();

  void append(const TokenBuffer& other) {
    make_room();
    bytes_ += other.bytes_;
  }
  void append(const TokenTree& tree) { append(&tree, &tree + 1); }
  void append(const TokenStream& stream) { append(stream.begin(), stream.end()); }
  void append(const TokenTree* first, const TokenTree* last);
  void append_bytes(std::string_view encoded) {
    make_room();
    bytes_ += encoded;
  }

  // The tokens as a stream (tests and tools; groups get one span).
  TokenStream to_stream() const;

 private:
  // Generated pieces are a few hundred bytes: one allocation up front beats
  // growing through every small capacity.
  void make_room() {
    if (bytes_.capacity() < kFirstCapacity) bytes_.reserve(kFirstCapacity);
  }
  static constexpr size_t kFirstCapacity = 256;

  std::string bytes_;
};

}  // namespace zarnel
