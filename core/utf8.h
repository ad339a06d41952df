// UTF-8, in one place for the whole engine: checking text that comes from
// outside (the bridge's token text, source files), and decoding and
// encoding the text that has passed the check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace zarnel::utf8 {

// Whether a byte continues a sequence (10xxxxxx) rather than starting one.
constexpr bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the sequence that `lead` starts, in well-formed text.
constexpr uint32_t sequence_length(unsigned char lead) {
  return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

struct Scalar {
  char32_t value;
  uint32_t length;  // in bytes
};

// The scalar that starts at `p`, in well-formed text that holds the whole
// of its sequence.
inline Scalar decode(const unsigned char* p) {
  const char32_t c = p[0];
  if (c < 0x80) return {c, 1};
  if (c < 0xE0) return {((c & 0x1Fu) << 6) | (p[1] & 0x3Fu), 2};
  if (c < 0xF0) {
    return {((c & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu), 3};
  }
  return {((c & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu), 4};
}

// The scalar that starts at `text[at]` in well-formed text; {0, 0} at the
// end. A sequence that the end cuts short reads as U+FFFD over the rest.
inline Scalar decode(std::string_view text, size_t at = 0) {
  if (at >= text.size()) return {0, 0};
  const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + at;
  const size_t rest = text.size() - at;
  if (sequence_length(*p) > rest) return {0xFFFD, static_cast<uint32_t>(rest)};
  return decode(p);
}

// Appends the encoding of `c`, a Unicode scalar value.
inline void append(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    const char bytes[] = {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
    out.append(bytes, 2);
  } else if (c < 0x10000) {
    const char bytes[] = {static_cast<char>(0xE0 | (c >> 12)),
                          static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                          static_cast<char>(0x80 | (c & 0x3F))};
    out.append(bytes, 3);
  } else {
    const char bytes[] = {
        static_cast<char>(0xF0 | (c >> 18)), static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
        static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
    out.append(bytes, 4);
  }
}

// The number of scalars in well-formed text.
inline size_t count(std::string_view text) {
  size_t n = 0;
  for (char c : text) n += !is_continuation(static_cast<unsigned char>(c));
  return n;
}

// The offset of the first sequence in `text` that is not well-formed, or
// text.size() when all of it is. Strict: no overlong forms, no surrogates,
// nothing past U+10FFFF, no sequence cut short by the end. Inline: the
// wire decoder checks every token's text with it.
inline size_t find_invalid(std::string_view text) {
  const auto* const begin = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = begin + text.size();
  const auto* p = begin;
  while (p < end) {
    // Token text and source are nearly always ASCII: eight bytes at a time.
    while (end - p >= 8) {
      uint64_t word;
      std::memcpy(&word, p, 8);
      if (word & 0x8080808080808080ull) break;
      p += 8;
    }
    if (p == end) break;
    const unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    size_t length;
    unsigned char lo = 0x80, hi = 0xBF;  // the bounds of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      if (c == 0xE0) lo = 0xA0;  // overlong below U+0800
      if (c == 0xED) hi = 0x9F;  // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      if (c == 0xF0) lo = 0x90;  // overlong below U+10000
      if (c == 0xF4) hi = 0x8F;  // past U+10FFFF
    } else {
      return static_cast<size_t>(p - begin);
    }
    if (static_cast<size_t>(end - p) < length) return static_cast<size_t>(p - begin);
    if (p[1] < lo || p[1] > hi) return static_cast<size_t>(p - begin);
    for (size_t k = 2; k < length; ++k) {
      if (!is_continuation(p[k])) return static_cast<size_t>(p - begin);
    }
    p += length;
  }
  return text.size();
}

inline bool is_valid(std::string_view text) { return find_invalid(text) == text.size(); }

}  // namespace zarnel::utf8
