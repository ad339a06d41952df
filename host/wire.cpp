#include "host/wire.h"

#include <cstring>

#include "host/limits.h"
#include "host/vec.h"

namespace zarnel::wire {
namespace {

constexpr std::string_view kPunctChars = "=<>!~+-*/%^&|@.,;:#$?'";

struct PunctTable {
  bool is[256] = {};
  constexpr PunctTable() {
    for (char c : kPunctChars) is[static_cast<uint8_t>(c)] = true;
  }
};
constexpr PunctTable kPunct;

bool is_punct_char(uint8_t c) { return kPunct.is[c]; }

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool valid_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    // Token text is nearly always ASCII: skip it eight bytes at a time.
    while (end - p >= 8) {
      uint64_t word;
      std::memcpy(&word, p, 8);
      if (word & 0x8080808080808080ull) break;
      p += 8;
    }
    if (p == end) break;
    unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    size_t n;
    unsigned char lo = 0x80, hi = 0xBF;  // bounds of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    if (static_cast<size_t>(end - p) < n) return false;
    if (p[1] < lo || p[1] > hi) return false;
    for (size_t i = 2; i < n; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
    }
    p += n;
  }
  return true;
}

class Reader {
 public:
  explicit Reader(std::string_view b)
      : p_(reinterpret_cast<const uint8_t*>(b.data())), end_(p_ + b.size()) {}

  bool at_end() const { return p_ == end_; }
  size_t offset(std::string_view b) const {
    return static_cast<size_t>(p_ - reinterpret_cast<const uint8_t*>(b.data()));
  }

  bool byte(uint8_t& out) {
    if (p_ == end_) return false;
    out = *p_++;
    return true;
  }

  // Returns nullptr on success, else the reason.
  const char* varint(uint32_t& out) {
    // Span ids and lengths nearly always fit in one byte.
    if (p_ != end_ && *p_ < 0x80) {
      out = *p_++;
      return nullptr;
    }
    uint32_t value = 0;
    for (int i = 0; i < 5; ++i) {
      if (p_ == end_) return "truncated varint";
      uint8_t b = *p_++;
      if (i == 4) {
        if (b & 0x80) return "varint longer than 5 bytes";
        if (b > 0x0F) return "varint does not fit in 32 bits";
      }
      value |= static_cast<uint32_t>(b & 0x7F) << (7 * i);
      if (!(b & 0x80)) {
        out = value;
        return nullptr;
      }
    }
    return "varint longer than 5 bytes";  // unreachable: byte 5 is checked
  }

  const char* bytes(std::string_view& out) {
    uint32_t len;
    if (const char* e = varint(len)) return e;
    if (static_cast<size_t>(end_ - p_) < len) return "truncated text";
    out = std::string_view(reinterpret_cast<const char*>(p_), len);
    p_ += len;
    return nullptr;
  }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

// Decoding runs twice over the buffer. The first pass checks every record
// and counts each group's trees; the second builds every stream at exactly
// its size, in place, all in one allocation, and cannot fail. No tree is
// moved after it is made.
class Decoder {
 public:
  Decoder(std::string_view buffer, bool answer)
      : buffer_(buffer), answer_(answer) {}

  bool check(std::string& error);
  TokenStream build() const;

 private:
  bool fail(std::string& error, std::string_view reason) const {
    error = std::string(reason) + " at byte " + std::to_string(record_start_);
    return false;
  }

  std::string_view buffer_;
  bool answer_;
  size_t record_start_ = 0;
  // Trees at the top level, then of each group in the order they open.
  Vec<uint32_t> counts_;
};

bool Decoder::check(std::string& error) {
  Reader r(buffer_);
  uint8_t m0, m1;
  if (!r.byte(m0) || !r.byte(m1) || m0 != kMagic0 || m1 != kMagic1) {
    error = "bad magic (expected \"Z1\")";
    return false;
  }
  // Indexes into counts_ of the open groups, the top level first; `cur` is
  // the innermost. An input group takes at least 6 bytes (with its END).
  Vec<uint32_t> open;
  open.reserve(16);
  counts_.reserve(buffer_.size() / 6 + 1);
  counts_.assign(1, 0);
  open.push_back(0);
  uint32_t cur = 0;
  while (!r.at_end()) {
    record_start_ = r.offset(buffer_);
    uint8_t tag;
    (void)r.byte(tag);
    const char* e = nullptr;
    uint32_t span;
    switch (tag) {
      case kEnd:
        if (open.size() == 1) return fail(error, "END without an open group");
        open.pop_back();
        cur = open.back();
        continue;  // the group was counted when it opened
      case kGroup: {
        uint8_t d;
        if (!r.byte(d)) return fail(error, "truncated group");
        if (d > 3) return fail(error, "bad delimiter " + std::to_string(d));
        if ((e = r.varint(span))) return fail(error, e);
        if (!answer_ && ((e = r.varint(span)) || (e = r.varint(span)))) {
          return fail(error, e);
        }
        if (open.size() > kMaxDepth) {
          return fail(error,
                      "groups nested deeper than " + std::to_string(kMaxDepth));
        }
        ++counts_[cur];
        cur = static_cast<uint32_t>(counts_.size());
        open.push_back(cur);
        counts_.push_back(0);
        continue;
      }
      case kIdent:
      case kRaw:
      case kLiteral: {
        std::string_view text;
        if ((e = r.varint(span)) || (e = r.bytes(text))) return fail(error, e);
        if (!valid_utf8(text)) return fail(error, "invalid UTF-8 in token text");
        if (text.empty()) {
          return fail(error, tag == kLiteral ? "empty literal" : "empty identifier");
        }
        break;
      }
      case kAlone:
      case kJoint: {
        uint8_t ch;
        if (!r.byte(ch)) return fail(error, "truncated punct");
        if (!is_punct_char(ch)) {
          return fail(error, "bad punct character " + std::to_string(ch));
        }
        if ((e = r.varint(span))) return fail(error, e);
        break;
      }
      case kInteger: {
        if (!answer_) return fail(error, "INTEGER record in an input buffer");
        uint32_t value;
        if ((e = r.varint(span)) || (e = r.varint(value))) return fail(error, e);
        break;
      }
      default:
        return fail(error, "bad tag " + std::to_string(tag));
    }
    ++counts_[cur];
  }
  if (open.size() > 1) {
    record_start_ = buffer_.size();
    return fail(error, std::to_string(open.size() - 1) + " unclosed group(s)");
  }
  return true;
}

// Every record was checked: reads cannot fail here.
TokenStream Decoder::build() const {
  Reader r(buffer_);
  uint8_t magic;
  (void)r.byte(magic);
  (void)r.byte(magic);
  size_t streams = 0, trees = 0;
  for (uint32_t n : counts_) {
    streams += n != 0;
    trees += n;
  }
  // Every stream of the input in one allocation.
  TokenArena arena(streams, trees);
  TokenStream top = arena.carve(counts_[0]);
  // The streams being filled. A stream is reserved at its final size before
  // its group's tree goes into the parent, so parents never reallocate and
  // the pointers stay valid.
  Vec<TokenStream*> open;
  open.reserve(16);
  open.push_back(&top);
  size_t next_group = 1;
  while (!r.at_end()) {
    uint8_t tag;
    (void)r.byte(tag);
    uint32_t span = 0;
    TokenStream& into = *open.back();
    switch (tag) {
      case kEnd:
        open.pop_back();
        break;
      case kGroup: {
        uint8_t d = 0;
        uint32_t open_span, close_span;
        (void)r.byte(d);
        (void)r.varint(span);
        open_span = close_span = span;
        if (!answer_) {
          (void)r.varint(open_span);
          (void)r.varint(close_span);
        }
        TokenTree& g = into.push_made([&] {
          TokenTree t;
          t.kind = TokenKind::Group;
          t.delimiter = static_cast<Delimiter>(d);
          t.span = Span{span};
          t.open = Span{open_span};
          t.close = Span{close_span};
          return t;
        });
        g.stream = arena.carve(counts_[next_group++]);
        open.push_back(&g.stream);
        break;
      }
      case kIdent:
      case kRaw:
      case kLiteral: {
        std::string_view text;
        (void)r.varint(span);
        (void)r.bytes(text);
        into.push_made([&] {
          return tag == kLiteral ? TokenTree::literal(text, Span{span})
                                 : TokenTree::ident(text, Span{span}, tag == kRaw);
        });
        break;
      }
      case kAlone:
      case kJoint: {
        uint8_t ch = 0;
        (void)r.byte(ch);
        (void)r.varint(span);
        into.push_made([&] {
          return TokenTree::punct(static_cast<char>(ch),
                                  tag == kJoint ? Spacing::Joint : Spacing::Alone,
                                  Span{span});
        });
        break;
      }
      case kInteger: {
        uint32_t value = 0;
        (void)r.varint(span);
        (void)r.varint(value);
        into.push_made([&] { return TokenTree::u32_unsuffixed(value, Span{span}); });
        break;
      }
    }
  }
  return top;
}

bool decode(std::string_view buffer, TokenStream& out, std::string& error,
            bool answer) {
  Decoder d(buffer, answer);
  if (!d.check(error)) return false;
  out = d.build();
  return true;
}

// Appends the records of a run of trees, without magic.
void encode_trees(const TokenTree* first, const TokenTree* last,
                  std::string& out, bool answer) {
  auto leaf = [&](const TokenTree& t) {
    switch (t.kind) {
      case TokenKind::Ident:
        out.push_back(static_cast<char>(t.raw ? kRaw : kIdent));
        put_varint(out, t.span.id);
        put_bytes(out, t.text);
        break;
      case TokenKind::Punct:
        out.push_back(static_cast<char>(
            t.spacing == Spacing::Joint ? kJoint : kAlone));
        out.push_back(t.ch);
        put_varint(out, t.span.id);
        break;
      case TokenKind::Literal: {
        uint32_t value;
        if (answer && canonical_u32(t.text, value)) {
          out.push_back(static_cast<char>(kInteger));
          put_varint(out, t.span.id);
          put_varint(out, value);
        } else {
          out.push_back(static_cast<char>(kLiteral));
          put_varint(out, t.span.id);
          put_bytes(out, t.text);
        }
        break;
      }
      case TokenKind::Group: break;  // walk_trees opens groups itself
    }
  };
  auto open = [&](const TokenTree& t) {
    out.push_back(static_cast<char>(kGroup));
    out.push_back(static_cast<char>(t.delimiter));
    put_varint(out, t.span.id);
    if (!answer) {
      put_varint(out, t.open.id);
      put_varint(out, t.close.id);
    }
  };
  auto close = [&] { out.push_back(static_cast<char>(kEnd)); };
  walk_trees(first, last, leaf, open, close);
}

void encode(const TokenStream& tokens, std::string& out, bool answer) {
  out.clear();
  out.push_back(static_cast<char>(kMagic0));
  out.push_back(static_cast<char>(kMagic1));
  encode_trees(tokens.begin(), tokens.end(), out, answer);
}

}  // namespace

void put_bytes(std::string& out, std::string_view s) {
  put_varint(out, static_cast<uint32_t>(s.size()));
  out.append(s);
}

// The text a host prints for `u32_unsuffixed(value)`: only such text goes
// out as INTEGER, so decoding it gives back the very same text.
bool canonical_u32(std::string_view text, uint32_t& value) {
  if (text.empty() || text.size() > 10) return false;
  if (text.size() > 1 && text[0] == '0') return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  if (v > 0xFFFFFFFFu) return false;
  value = static_cast<uint32_t>(v);
  return true;
}

void append_answer_records(const TokenTree* first, const TokenTree* last,
                           std::string& out) {
  encode_trees(first, last, out, /*answer=*/true);
}

bool decode_input(std::string_view buffer, TokenStream& out,
                  std::string& error) {
  return decode(buffer, out, error, /*answer=*/false);
}

bool decode_answer(std::string_view buffer, TokenStream& out,
                   std::string& error) {
  return decode(buffer, out, error, /*answer=*/true);
}

void encode_input(const TokenStream& tokens, std::string& out) {
  encode(tokens, out, /*answer=*/false);
}

void encode_answer(const TokenStream& tokens, std::string& out) {
  encode(tokens, out, /*answer=*/true);
}

}  // namespace zarnel::wire
