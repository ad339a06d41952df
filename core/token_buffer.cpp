/*
 * Writes literals, integers, respanned templates and whole groups as wire records, and turns
 * finished bytes back into trees. Writers claim the worst-case room first, then commit the end
 * they reached, so growth can only happen before a record's first byte. Growth goes through
 * move_to_block_of, while decoding goes through answer_tokens.
 */
#include "core/token_buffer.h"

namespace zarnel {

void TokenBuffer::literal(std::string_view text, Span span) {
  uint32_t value;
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

void TokenBuffer::append_respanned(std::string_view encoded, const uint32_t* span_at, size_t spans,
                                   Span span) {
  // Each one-byte span may become up to five bytes, hence four extra apiece: 10 bytes with 2 spans
  // claim 18.
  char* p = claim(encoded.size() + spans * (kMaxVarint - 1));
  size_t from = 0;
  for (size_t i = 0; i < spans; ++i) {
    const size_t at = span_at[i];
    std::memcpy(p, encoded.data() + from, at - from);
    p = wire::put_varint(p + (at - from), span.id);
    // Skips the placeholder span byte, so the next copy starts just after it.
    from = at + 1;
  }
  std::memcpy(p, encoded.data() + from, encoded.size() - from);
  commit(p + (encoded.size() - from));
}

Box<char[]> TokenBuffer::move_to_block_of(size_t n) {
  if (n > limit_) throw Full{};
  // Doubles, with a floor of 256, then clamps to the limit: from 256 with a limit of 400, asking
  // for 300 gives 400.
  size_t capacity = 2 * capacity_ > kFirstCapacity ? 2 * capacity_ : kFirstCapacity;
  if (capacity > limit_) capacity = limit_;
  if (n > capacity) capacity = n;
  Box<char[]> data(new char[capacity]);
  // An empty buffer may have no block, and memcpy must not be given null.
  if (size_ != 0) std::memcpy(data.get(), data_.get(), size_);
  std::swap(data, data_);
  capacity_ = capacity;
  return data;
}

void TokenBuffer::grow_and_append(std::string_view encoded) {
  Box<char[]> old = move_to_block_of(size_ + encoded.size());
  std::memcpy(data_.get() + size_, encoded.data(), encoded.size());
  size_ += encoded.size();
}

void TokenBuffer::append_groups(const TokenTree* first, const TokenTree* last) {
  wire::walk_trees(
      first, last, [this](const TokenTree& t) { append(t); },
      [this](const TokenTree& t) { open(t.delimiter, t.span); }, [this] { close(); });
}

Result<TokenStream> TokenBuffer::to_stream() const {
  std::string framed;
  framed.reserve(size_ + 2);
  framed.push_back(static_cast<char>(wire::kMagic0));
  framed.push_back(static_cast<char>(wire::kMagic1));
  framed += bytes();
  return answer_tokens(framed);
}

Result<TokenStream> answer_tokens(std::string_view framed) {
  TokenStream out;
  std::string reason;
  if (!wire::decode_answer(framed, out, reason)) {
    return Error::at(Span::call_site(), "the generated tokens do not decode (" + reason + ")");
  }
  return out;
}

}  // namespace zarnel
