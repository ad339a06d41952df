// The wire format between the host bridge and the engine.
//
// The bridge serialises the derive input, calls the engine through the C ABI
// (src/lib.h), and rebuilds the answer. Both directions use the same compact
// byte format: it sits on the compiler's hot path, so it is a flat pre-order
// walk with LEB128 integers and no per-token framing beyond a tag byte.
//
//   buffer  := magic record*
//   magic   := 'Z' '1'                       (format version 1)
//   varint  := unsigned LEB128, at most 5 bytes, value < 2^32
//   bytes   := varint(length) byte*           (UTF-8 text)
//
//   record  := GROUP    0x01 delim:u8 spans
//            | END      0x00                  (closes the innermost GROUP)
//            | IDENT    0x02 span:varint bytes
//            | RAW      0x03 span:varint bytes          (text without r#)
//            | ALONE    0x04 ch:u8 span:varint          (punct, Spacing::Alone)
//            | JOINT    0x05 ch:u8 span:varint          (punct, Spacing::Joint)
//            | LITERAL  0x06 span:varint bytes          (exact literal text)
//            | INTEGER  0x08 span:varint value:varint   (answer only)
//            | TEXT     0x07 trees:varint bytes         (answer only)
//            | RESOLVED 0x09 resolved:varint ident      (answer only)
//
//   delim   := 0 parenthesis | 1 brace | 2 bracket | 3 none
//   spans   := whole:varint open:varint close:varint   (input)
//            | whole:varint                             (answer: the host can
//                                                        only set one span)
//
// Span ids are the bridge's own: it numbers the spans of the input as it
// likes, below 2^31, and the answer uses only ids that occurred in the
// input, or 0 for the call site, or an input id with bit 31 set for that
// span resolving names at the call site (Span::resolved_at_call_site).
// INTEGER is an unsuffixed decimal integer literal, which the host can
// make without lexing text; every other literal travels as its
// text (a host may reuse the input literal with the same span and text).
//
// RESOLVED comes right before an IDENT or RAW record (`ident`) and makes
// that identifier resolve names where span `resolved` does while it stays
// located at its own span: a local that reads a field must find the
// binding the field's own identifier makes, whichever macro wrote either.
//
// TEXT is a run of `trees` whole trees of one stream written as Rust source
// text, for the host to lex in one step: every token in it, groups included,
// has the call-site span, no group in it is invisible (delimiter none), and
// lexing the text gives back exactly the trees and spacings it stands for.
// `mark_text_runs` makes such records; an answer without them means the
// same tokens.
//
// Punct characters are the operator characters and the quote (kPunctChars,
// core/ascii.h).
// The decoder rejects every malformed buffer with a message (bad magic, bad
// tag, truncated record, over-long varint, bad UTF-8, empty identifier, bad
// punct character, bad delimiter, unbalanced groups, nesting deeper than
// kMaxDepth); it never reads out of bounds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/opt.h"
#include "core/small_vec.h"
#include "core/token.h"

namespace zarnel::wire {

inline constexpr uint8_t kMagic0 = 'Z';
inline constexpr uint8_t kMagic1 = '1';

enum Tag : uint8_t {
  kEnd = 0x00,
  kGroup = 0x01,
  kIdent = 0x02,
  kRaw = 0x03,
  kAlone = 0x04,
  kJoint = 0x05,
  kLiteral = 0x06,
  kText = 0x07,
  kInteger = 0x08,
  kResolved = 0x09,
};

// Record pieces, for writers that produce records themselves. A varint
// written at `p`, which has room for 5 bytes; returns the end of what it
// wrote.
inline char* put_varint(char* p, uint32_t v) {
  while (v >= 0x80) {
    *p++ = static_cast<char>((v & 0x7F) | 0x80);
    v >>= 7;
  }
  *p++ = static_cast<char>(v);
  return p;
}
// Span ids and lengths are nearly always one byte: that case stays a single
// append.
inline void put_varint(std::string& out, uint32_t v) {
  if (v < 0x80) {
    out.push_back(static_cast<char>(v));
    return;
  }
  char buf[5];
  out.append(buf, static_cast<size_t>(put_varint(buf, v) - buf));
}
void put_bytes(std::string& out, std::string_view s);
// The text a host prints for an unsuffixed 32-bit integer: only such text
// goes out as INTEGER, so decoding it gives back the very same text.
bool canonical_u32(std::string_view text, uint32_t& value);

// Visits a run of trees in pre-order, as the encoders write them: `leaf(t)`
// for each ident, punct and literal, `open(t)` before a group's contents and
// `close()` after them. A stack of positions instead of recursion, so that
// arbitrarily deep trees cannot exhaust the native stack; the first levels
// live inline, as nearly every run is shallow.
// A run of trees still to walk; one type for every walk, so that its stack
// is compiled once.
struct WalkFrame {
  const TokenTree* pos;
  const TokenTree* end;
};

template <class Leaf, class Open, class Close>
void walk_trees(const TokenTree* first, const TokenTree* last, Leaf&& leaf, Open&& open,
                Close&& close) {
  using Frame = WalkFrame;
  SmallVec<Frame, 16> outer;  // the runs of the groups open around `f`
  Frame f{first, last};
  while (true) {
    if (f.pos == f.end) {
      if (outer.empty()) return;
      close();
      f = outer.back();
      outer.pop_back();
      continue;
    }
    const TokenTree& t = *f.pos++;
    if (t.kind != TokenKind::Group) {
      leaf(t);
      continue;
    }
    open(t);
    outer.push_back(f);
    f = Frame{t.stream.begin(), t.stream.end()};
  }
}

// Decodes an input buffer (groups with three spans). On failure returns
// false and sets `error`; when the failure is a group nested deeper than
// kMaxDepth, the one refusal well-formed input can earn, also `*too_deep`
// (when given) to that group's opening delimiter.
bool decode_input(std::string_view buffer, TokenStream& out, std::string& error,
                  Opt<Span>* too_deep = nullptr);

// Encodes an input buffer; the bridge's job, here for tests and tools.
void encode_input(const TokenStream& tokens, std::string& out);

// Encodes an answer (groups with one span; unsuffixed decimal integers that
// fit in 32 bits as INTEGER).
void encode_answer(const TokenStream& tokens, std::string& out);

// Appends the answer records of a run of trees (no magic): how generated
// code embeds tokens taken from the input.
void append_answer_records(const TokenTree* first, const TokenTree* last, std::string& out);

// Rewrites answer records (no magic; groups may open before them or close
// after them) so that each run of trees that the host can make from source
// text at the call site travels as one TEXT record: a host builds such a
// run with one call instead of one per token. Tokens with a span of their
// own, invisible groups and the groups around them stay records, as does
// any punct whose spacing text could not express, and any group not wholly
// inside `records`. A run of fewer than `min_records` records stays as it
// is: lexing has a fixed cost that a few trees do not repay. Templates mark
// their own tokens once this way. Returns false, with `out` unspecified,
// when `records` are malformed or hold TEXT already.
inline constexpr size_t kMinTextRecords = 8;
bool mark_text_runs(std::string_view records, std::string& out,
                    size_t min_records = kMinTextRecords);

// Decodes an answer buffer (tests and tools); TEXT records are lexed.
bool decode_answer(std::string_view buffer, TokenStream& out, std::string& error);

}  // namespace zarnel::wire
