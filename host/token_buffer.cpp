/*
 * Appends tokens as answer records to a byte buffer that grows as needed. A writer claims room for
 * its whole record, fills it through a raw pointer, then commits the end it reached.
 */
#include "host/token_buffer.h"

#include <algorithm>

namespace zarnel {

void TokenBuffer::literal(std::string_view text, Span span) {
  uint32_t value;
  // `42` becomes an integer record, while `007`, `1u8` and `4294967296` keep their text.
  if (wire::canonical_u32(text, value)) {
    u32_unsuffixed(value, span);
    return;
  }
  char* p = claim(kTextRecordHead + text.size());
  *p++ = static_cast<char>(wire::kLiteral);
  p = wire::put_varint(p, span.id);
  commit(put_text(p, text));
}

void TokenBuffer::u32_unsuffixed(uint32_t value, Span span) {
  char* p = claim(1 + 2 * kMaxVarint);
  *p++ = static_cast<char>(wire::kInteger);
  p = wire::put_varint(p, span.id);
  commit(wire::put_varint(p, value));
}

void TokenBuffer::grow_to(size_t n) {
  // At least doubling keeps many small appends cheap; `n` wins when one request needs more.
  size_t capacity = std::max({n, 2 * capacity_, kFirstCapacity});
  auto data = std::make_unique_for_overwrite<char[]>(capacity);
  if (size_ != 0) std::memcpy(data.get(), data_.get(), size_);
  data_ = std::move(data);
  capacity_ = capacity;
}

void TokenBuffer::append_groups(const TokenTree* first, const TokenTree* last) {
  wire::walk_trees(
      first, last, [this](const TokenTree& t) { append(t); },
      [this](const TokenTree& t) { open(t.delimiter, t.span); },
      [this] { close(); });
}

TokenStream TokenBuffer::to_stream() const {
  // The buffer holds bare records, but the decoder insists on the two magic bytes first.
  std::string framed;
  framed.reserve(size_ + 2);
  framed.push_back(static_cast<char>(wire::kMagic0));
  framed.push_back(static_cast<char>(wire::kMagic1));
  framed += bytes();
  TokenStream out;
  std::string error;
  wire::decode_answer(framed, out, error);
  return out;
}

}  // namespace zarnel
