#include "host/wire.h"

#include <cstring>
#include <vector>

#include "host/limits.h"

namespace zarnel::wire {
namespace {

constexpr std::string_view kPunctChars = "=<>!~+-*/%^&|@.,;:#$?'";

bool is_punct_char(uint8_t c) {
  return c != 0 && kPunctChars.find(static_cast<char>(c)) != std::string_view::npos;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool valid_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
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

struct OpenGroup {
  Delimiter delimiter;
  Span span, open, close;
  size_t first;  // where its trees start in the scratch vector
};

bool decode(std::string_view buffer, TokenStream& out, std::string& error,
            bool answer) {
  Reader r(buffer);
  size_t record_start = 0;
  auto fail = [&](std::string_view reason) {
    error = std::string(reason) + " at byte " + std::to_string(record_start);
    return false;
  };
  uint8_t m0, m1;
  if (!r.byte(m0) || !r.byte(m1) || m0 != kMagic0 || m1 != kMagic1) {
    error = "bad magic (expected \"Z1\")";
    return false;
  }

  // Every tree goes to one scratch vector; a closing group moves its trees
  // into a stream of exactly their number, so no stream grows by doubling.
  std::vector<OpenGroup> stack;
  std::vector<TokenTree> scratch;
  scratch.reserve(buffer.size() / 4 + 4);
  auto take = [&](size_t first) {
    TokenStream s;
    s.append_moved(scratch.data() + first, scratch.data() + scratch.size());
    scratch.resize(first);
    return s;
  };

  while (!r.at_end()) {
    record_start = r.offset(buffer);
    uint8_t tag;
    (void)r.byte(tag);
    const char* e = nullptr;
    switch (tag) {
      case kEnd: {
        if (stack.empty()) return fail("END without an open group");
        OpenGroup g = stack.back();
        stack.pop_back();
        TokenStream inner = take(g.first);
        scratch.push_back(TokenTree::group(g.delimiter, std::move(inner),
                                           g.span, g.open, g.close));
        break;
      }
      case kGroup: {
        uint8_t d;
        if (!r.byte(d)) return fail("truncated group");
        if (d > 3) return fail("bad delimiter " + std::to_string(d));
        uint32_t whole, open, close;
        if ((e = r.varint(whole))) return fail(e);
        if (answer) {
          open = close = whole;
        } else {
          if ((e = r.varint(open)) || (e = r.varint(close))) return fail(e);
        }
        if (stack.size() >= kMaxDepth) {
          return fail("groups nested deeper than " + std::to_string(kMaxDepth));
        }
        stack.push_back(OpenGroup{static_cast<Delimiter>(d), Span{whole},
                                  Span{open}, Span{close}, scratch.size()});
        break;
      }
      case kIdent:
      case kRaw:
      case kLiteral: {
        uint32_t span;
        std::string_view text;
        if ((e = r.varint(span)) || (e = r.bytes(text))) return fail(e);
        if (!valid_utf8(text)) return fail("invalid UTF-8 in token text");
        if (tag == kLiteral) {
          if (text.empty()) return fail("empty literal");
          scratch.push_back(TokenTree::literal(text, Span{span}));
        } else {
          if (text.empty()) return fail("empty identifier");
          scratch.push_back(TokenTree::ident(text, Span{span}, tag == kRaw));
        }
        break;
      }
      case kAlone:
      case kJoint: {
        uint8_t ch;
        uint32_t span;
        if (!r.byte(ch)) return fail("truncated punct");
        if (!is_punct_char(ch)) {
          return fail("bad punct character " + std::to_string(ch));
        }
        if ((e = r.varint(span))) return fail(e);
        scratch.push_back(TokenTree::punct(
            static_cast<char>(ch),
            tag == kJoint ? Spacing::Joint : Spacing::Alone, Span{span}));
        break;
      }
      case kInteger: {
        if (!answer) return fail("INTEGER record in an input buffer");
        uint32_t span, value;
        if ((e = r.varint(span)) || (e = r.varint(value))) return fail(e);
        scratch.push_back(TokenTree::u32_unsuffixed(value, Span{span}));
        break;
      }
      default:
        return fail("bad tag " + std::to_string(tag));
    }
  }
  if (!stack.empty()) {
    record_start = buffer.size();
    return fail(std::to_string(stack.size()) + " unclosed group(s)");
  }
  out = take(0);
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
