#include "host/token_buffer.h"

#include "host/wire.h"

namespace zarnel {

using wire::canonical_u32;
using wire::put_varint;


void TokenBuffer::ident(std::string_view text, Span span, bool raw) {
  make_room();
  bytes_.push_back(static_cast<char>(raw ? wire::kRaw : wire::kIdent));
  put_varint(bytes_, span.id);
  wire::put_bytes(bytes_, text);
}

void TokenBuffer::punct(char ch, Spacing spacing, Span span) {
  make_room();
  bytes_.push_back(static_cast<char>(spacing == Spacing::Joint ? wire::kJoint : wire::kAlone));
  bytes_.push_back(ch);
  put_varint(bytes_, span.id);
}

void TokenBuffer::literal(std::string_view text, Span span) {
  make_room();
  uint32_t value;
  if (canonical_u32(text, value)) {
    u32_unsuffixed(value, span);
    return;
  }
  bytes_.push_back(static_cast<char>(wire::kLiteral));
  put_varint(bytes_, span.id);
  wire::put_bytes(bytes_, text);
}

void TokenBuffer::u32_unsuffixed(uint32_t value, Span span) {
  make_room();
  bytes_.push_back(static_cast<char>(wire::kInteger));
  put_varint(bytes_, span.id);
  put_varint(bytes_, value);
}

void TokenBuffer::open(Delimiter delimiter, Span span) {
  make_room();
  bytes_.push_back(static_cast<char>(wire::kGroup));
  bytes_.push_back(static_cast<char>(delimiter));
  put_varint(bytes_, span.id);
}

void TokenBuffer::close() {
  make_room();
  bytes_.push_back(static_cast<char>(wire::kEnd));
}

void TokenBuffer::append(const TokenTree* first, const TokenTree* last) {
  make_room();
  // Most interpolated values are a name or a few leaf tokens: write those
  // here, and leave nested groups to the wire encoder's iterative walk.
  for (const TokenTree* t = first; t != last; ++t) {
    switch (t->kind) {
      case TokenKind::Ident: ident(t->text, t->span, t->raw); break;
      case TokenKind::Punct: punct(t->ch, t->spacing, t->span); break;
      case TokenKind::Literal: literal(t->text, t->span); break;
      case TokenKind::Group: wire::append_answer_records(t, t + 1, bytes_); break;
    }
  }
}

TokenStream TokenBuffer::to_stream() const {
  std::string framed;
  framed.reserve(bytes_.size() + 2);
  framed.push_back(static_cast<char>(wire::kMagic0));
  framed.push_back(static_cast<char>(wire::kMagic1));
  framed += bytes_;
  TokenStream out;
  std::string error;
  wire::decode_answer(framed, out, error);
  return out;
}

}  // namespace zarnel
