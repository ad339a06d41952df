#include "core/wire.h"

#include <cstring>

#include "core/ascii.h"
#include "core/limits.h"
#include "core/own_text.h"
#include "core/utf8.h"
#include "core/vec.h"

namespace zarnel::wire {
namespace {

using ascii::is_punct_char;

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
  bool peek(uint8_t& out) const {
    if (p_ == end_) return false;
    out = *p_;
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
  Decoder(std::string_view buffer, bool answer) : buffer_(buffer), answer_(answer) {}

  bool check(std::string& error);
  TokenStream build() const;
  // After a failed check: where the GROUP record that nests past the
  // bound starts, when that was the failure.
  Opt<size_t> too_deep() const {
    if (!too_deep_) return std::nullopt;
    return record_start_;
  }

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
  // The trees of each TEXT record, lexed while checking.
  Vec<TokenStream> texts_;
  bool too_deep_ = false;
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
        const uint32_t max_depth = answer_ ? kMaxAnswerDepth : kMaxDepth;
        if (open.size() > max_depth) {
          too_deep_ = true;
          return fail(error, "groups nested deeper than " + std::to_string(max_depth));
        }
        ++counts_[cur];
        cur = static_cast<uint32_t>(counts_.size());
        open.push_back(cur);
        counts_.push_back(0);
        continue;
      }
      case kResolved: {
        if (!answer_) return fail(error, "RESOLVED record in an input buffer");
        uint32_t resolved;
        uint8_t next;
        if ((e = r.varint(resolved))) return fail(error, e);
        if (!r.peek(next) || (next != kIdent && next != kRaw)) {
          return fail(error, "RESOLVED not followed by an identifier");
        }
        continue;  // the identifier is the tree
      }
      case kIdent:
      case kRaw:
      case kLiteral: {
        std::string_view text;
        if ((e = r.varint(span)) || (e = r.bytes(text))) return fail(error, e);
        if (!utf8::is_valid(text)) return fail(error, "invalid UTF-8 in token text");
        if (text.empty()) {
          return fail(error, tag == kLiteral ? "empty literal" : "empty identifier");
        }
        break;
      }
      case kAlone:
      case kJoint: {
        uint8_t ch;
        if (!r.byte(ch)) return fail(error, "truncated punct");
        if (!is_punct_char(static_cast<char>(ch))) {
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
      case kText: {
        if (!answer_) return fail(error, "TEXT record in an input buffer");
        uint32_t trees;
        std::string_view text;
        if ((e = r.varint(trees)) || (e = r.bytes(text))) return fail(error, e);
        if (!utf8::is_valid(text)) return fail(error, "invalid UTF-8 in token text");
        // Only the engine writes TEXT, and only its own text.
        TokenStream lexed;
        std::string reason;
        if (!lex_own_text(text, lexed, reason)) return fail(error, "TEXT does not lex: " + reason);
        if (lexed.size() != trees || trees == 0) {
          return fail(error, "TEXT holds " + std::to_string(lexed.size()) + " trees, not " +
                                 std::to_string(trees));
        }
        counts_[cur] += trees;
        texts_.push_back(std::move(lexed));
        continue;
      }
      default: return fail(error, "bad tag " + std::to_string(tag));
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
  size_t next_text = 0;
  Span resolved;  // from a RESOLVED record, for the identifier after it
  while (!r.at_end()) {
    uint8_t tag;
    (void)r.byte(tag);
    uint32_t span = 0;
    TokenStream& into = *open.back();
    switch (tag) {
      case kEnd: open.pop_back(); break;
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
      case kResolved: (void)r.varint(resolved.id); break;
      case kIdent:
      case kRaw:
      case kLiteral: {
        std::string_view text;
        (void)r.varint(span);
        (void)r.bytes(text);
        into.push_made([&] {
          return tag == kLiteral
                     ? TokenTree::literal(text, Span{span})
                     : TokenTree::ident_resolved_at(text, Span{span}, resolved, tag == kRaw);
        });
        resolved = Span{};
        break;
      }
      case kAlone:
      case kJoint: {
        uint8_t ch = 0;
        (void)r.byte(ch);
        (void)r.varint(span);
        into.push_made([&] {
          return TokenTree::punct(static_cast<char>(ch),
                                  tag == kJoint ? Spacing::Joint : Spacing::Alone, Span{span});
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
      case kText: {
        uint32_t trees = 0;
        std::string_view text;
        (void)r.varint(trees);
        (void)r.bytes(text);
        into.append(texts_[next_text++]);
        break;
      }
    }
  }
  return top;
}

// The opening delimiter's span of the input GROUP record at `at`, which the
// decoder checked: read again only when the group nests too deep, so that
// the loop that checks records carries nothing for it.
Span opening_span(std::string_view buffer, size_t at) {
  Reader r(buffer.substr(at + 2));  // past the tag and the delimiter
  uint32_t whole = 0, opening = 0;
  (void)r.varint(whole);
  (void)r.varint(opening);
  return Span{opening};
}

bool decode(std::string_view buffer, TokenStream& out, std::string& error, bool answer,
            Opt<Span>* too_deep = nullptr) {
  Decoder d(buffer, answer);
  if (!d.check(error)) {
    if (too_deep) {
      *too_deep = std::nullopt;
      if (const Opt<size_t> at = d.too_deep()) *too_deep = opening_span(buffer, *at);
    }
    return false;
  }
  out = d.build();
  return true;
}

// Appends the records of a run of trees, without magic.
void encode_trees(const TokenTree* first, const TokenTree* last, std::string& out, bool answer) {
  auto leaf = [&](const TokenTree& t) {
    switch (t.kind) {
      case TokenKind::Ident:
        if (answer && t.resolves_elsewhere()) {
          out.push_back(static_cast<char>(kResolved));
          put_varint(out, t.open.id);
        }
        out.push_back(static_cast<char>(t.raw ? kRaw : kIdent));
        put_varint(out, t.span.id);
        put_bytes(out, t.text);
        break;
      case TokenKind::Punct:
        out.push_back(static_cast<char>(t.spacing == Spacing::Joint ? kJoint : kAlone));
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

namespace {

// One record of an answer, as `mark_text_runs` reads it.
struct Record {
  uint8_t tag = 0;
  uint8_t ch = 0;  // punct: the character; group: the delimiter
  uint32_t span = 0;
  uint32_t value = 0;  // INTEGER
  uint32_t start = 0;  // the record's bytes in the answer: [start, end)
  uint32_t end = 0;
  std::string_view text;
};

// A varint at `p`; false if it runs past `end` or past 32 bits. Written
// out here rather than through Reader: this pass reads every record of an
// answer twice and sits on the compiler's hot path, where the engine is
// built with little inlining.
[[gnu::always_inline]] inline bool scan_varint(const uint8_t*& p, const uint8_t* end,
                                               uint32_t& out) {
  if (p != end && *p < 0x80) {
    out = *p++;
    return true;
  }
  uint32_t value = 0;
  for (int i = 0; i < 5; ++i) {
    if (p == end) return false;
    const uint8_t b = *p++;
    if (i == 4 && b > 0x0F) return false;
    value |= static_cast<uint32_t>(b & 0x7F) << (7 * i);
    if (!(b & 0x80)) {
      out = value;
      return true;
    }
  }
  return false;
}

// The record at `p` (which is before `end`), moving `p` past it; false if
// it is malformed.
[[gnu::always_inline]] inline bool scan_record(const uint8_t*& p, const uint8_t* end,
                                               const uint8_t* base, Record& rec) {
  rec.start = static_cast<uint32_t>(p - base);
  rec.tag = *p++;
  rec.span = 0;
  bool ok = true;
  switch (rec.tag) {
    case kEnd: break;
    case kGroup:
    case kAlone:
    case kJoint:
      if (p == end) return false;
      rec.ch = *p++;
      ok = scan_varint(p, end, rec.span) &&
           (rec.tag == kGroup ? rec.ch <= 3 : is_punct_char(static_cast<char>(rec.ch)));
      break;
    case kIdent:
    case kRaw:
    case kLiteral: {
      uint32_t len = 0;
      ok = scan_varint(p, end, rec.span) && scan_varint(p, end, len) && len != 0 &&
           static_cast<size_t>(end - p) >= len;
      if (ok) {
        rec.text = std::string_view(reinterpret_cast<const char*>(p), len);
        p += len;
      }
      break;
    }
    case kInteger: ok = scan_varint(p, end, rec.span) && scan_varint(p, end, rec.value); break;
    case kResolved: {
      // With its identifier, one record that never goes into text.
      uint32_t resolved = 0, len = 0;
      ok = scan_varint(p, end, resolved) && p != end && (*p == kIdent || *p == kRaw);
      if (!ok) break;
      ++p;
      ok = scan_varint(p, end, rec.span) && scan_varint(p, end, len) && len != 0 &&
           static_cast<size_t>(end - p) >= len;
      if (ok) p += len;
      break;
    }
    default: return false;  // TEXT included: an answer is marked once
  }
  rec.end = static_cast<uint32_t>(p - base);
  return ok;
}

// Names that are never raw identifiers: the host refuses `r#self` and the
// like as text and as trees alike, so they keep the record form.
bool never_raw(std::string_view name) {
  return name == "_" || name == "self" || name == "Self" || name == "super" || name == "crate";
}

// Whether a record could be text, seen alone: its span is the call site's
// and text can say it. A Joint punct also needs the record after it
// (`joint_before`).
[[gnu::always_inline]] inline bool text_alone(const Record& r) {
  if (r.span != 0) return false;
  switch (r.tag) {
    case kResolved: return false;
    case kGroup: return r.ch != static_cast<uint8_t>(Delimiter::None);
    case kRaw: return !never_raw(r.text);
    // Text lexes `-1` as two tokens, a negative literal tree is one.
    case kLiteral: return r.text[0] != '-';
    // A quote alone is no token.
    case kAlone: return r.ch != '\'';
    default: return true;
  }
}

// The host lexes text the way the compiler lexes source: a punct is Joint
// exactly when another operator character follows it without a space. So a
// Joint punct goes into text only before such a punct (not a quote, and not
// `/` before `/` or `*`, which start comments); a lifetime's quote only
// before its name.
[[gnu::always_inline]] inline bool joint_before(const Record& joint, const Record& next) {
  if (joint.ch == '\'') return next.tag == kIdent;
  if (next.tag != kAlone && next.tag != kJoint) return false;
  return next.ch != '\'' && !(joint.ch == '/' && (next.ch == '/' || next.ch == '*'));
}

// A Joint punct's final verdict: it looks along the puncts after it, each
// of which must go into text too.
bool joint_text(const Record& joint, const uint8_t* p, const uint8_t* end, const uint8_t* base) {
  Record cur = joint, next;
  while (cur.tag == kJoint) {
    if (p == end || !scan_record(p, end, base, next) || !text_alone(next) ||
        !joint_before(cur, next)) {
      return false;
    }
    cur = next;
  }
  return true;
}

// The marked answer, written through a pointer into room made ahead.
class Marked {
 public:
  explicit Marked(std::string& out, size_t guess) : out_(out) {
    out_.resize(guess);
    p_ = out_.data();
  }
  [[gnu::always_inline]] char* room(size_t n) {
    const size_t at = static_cast<size_t>(p_ - out_.data());
    if (out_.size() - at < n) {
      const size_t doubled = out_.size() * 2;
      out_.resize(doubled > at + n ? doubled : at + n);
      p_ = out_.data() + at;
    }
    return p_;
  }
  void advance(char* to) { p_ = to; }
  size_t offset() const { return static_cast<size_t>(p_ - out_.data()); }
  char* at(size_t offset) { return out_.data() + offset; }
  void finish() { out_.resize(offset()); }

 private:
  std::string& out_;
  char* p_;
};

constexpr size_t kTextHead = 11;  // tag and two varints

// A record's text, then a space unless it is a Joint punct or a group's
// opening. Room for twice the record's bytes suffices (an INTEGER's digits
// are the most).
[[gnu::always_inline]] inline char* put_text_of(const Record& r, char* p) {
  switch (r.tag) {
    case kRaw:
      *p++ = 'r';
      *p++ = '#';
      [[fallthrough]];
    case kIdent:
    case kLiteral:
      std::memcpy(p, r.text.data(), r.text.size());
      p += r.text.size();
      break;
    case kInteger: {
      char digits[10];
      size_t n = 0;
      uint32_t v = r.value;
      do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
      } while (v != 0);
      while (n != 0) *p++ = digits[--n];
      break;
    }
    case kJoint: *p++ = static_cast<char>(r.ch); return p;
    case kAlone: *p++ = static_cast<char>(r.ch); break;
    case kGroup: *p++ = "({["[r.ch]; return p;
  }
  *p++ = ' ';
  return p;
}

// First pass: for each group, in the order they open, whether all of it
// may be text. Nothing per record is kept: one flag per group.
bool whole_groups(std::string_view records, Vec<uint8_t>& whole) {
  const uint8_t* base = reinterpret_cast<const uint8_t*>(records.data());
  const uint8_t* p = base;
  const uint8_t* end = base + records.size();
  Vec<uint32_t> open;
  open.reserve(32);
  Record rec, joint;
  bool pending = false;  // `joint` waits for the record after it
  while (p != end) {
    if (!scan_record(p, end, base, rec)) return false;
    const bool alone = text_alone(rec);
    bool broken = pending && !(alone && joint_before(joint, rec));
    pending = false;
    switch (rec.tag) {
      case kGroup:
        broken |= !alone;
        if (broken && !open.empty()) whole[open.back()] = 0;
        open.push_back(static_cast<uint32_t>(whole.size()));
        whole.push_back(alone);
        continue;
      case kEnd: {
        // The end of a group opened before these records: nothing here to
        // mark.
        if (open.empty()) continue;
        broken |= !whole[open.back()];
        open.pop_back();
        break;
      }
      default:
        broken |= !alone;
        if (alone && rec.tag == kJoint) {
          joint = rec;
          pending = true;
        }
    }
    if (broken && !open.empty()) whole[open.back()] = 0;
  }
  // Groups that close after these records are not whole here.
  for (uint32_t g : open) whole[g] = 0;
  return true;
}

}  // namespace

bool mark_text_runs(std::string_view answer, std::string& out, size_t min_records) {
  Vec<uint8_t> whole;
  whole.reserve(answer.size() / 16 + 8);
  if (!whole_groups(answer, whole)) return false;

  Marked m(out, answer.size() + answer.size() / 4 + 64);
  // The current run: where its records start and end in the answer, how
  // many records and trees it has, and where its text starts (after room
  // for the TEXT record's head).
  size_t run_start = 0, run_end = 0, run_records = 0, text_at = 0;
  uint32_t trees = 0;
  auto flush = [&] {
    if (trees == 0) return;
    const size_t head_at = text_at - kTextHead;
    if (run_records < min_records) {
      // Short: the records as they were.
      const size_t len = run_end - run_start;
      m.advance(m.at(head_at));
      char* p = m.room(len);
      std::memcpy(p, answer.data() + run_start, len);
      m.advance(p + len);
    } else {
      size_t len = m.offset() - text_at;
      if (m.at(text_at)[len - 1] == ' ') --len;
      char head[kTextHead];
      char* h = head;
      *h++ = static_cast<char>(kText);
      h = put_varint(h, trees);
      h = put_varint(h, static_cast<uint32_t>(len));
      const size_t head_len = static_cast<size_t>(h - head);
      std::memmove(m.at(head_at + head_len), m.at(text_at), len);
      std::memcpy(m.at(head_at), head, head_len);
      m.advance(m.at(head_at + head_len + len));
    }
    trees = 0;
    run_records = 0;
  };

  const uint8_t* base = reinterpret_cast<const uint8_t*>(answer.data());
  const uint8_t* p = base;
  const uint8_t* end = base + answer.size();
  size_t group = 0;  // groups opened so far
  Record rec;
  Vec<uint8_t> delims;  // of the groups open inside a text group
  delims.reserve(16);
  while (p != end) {
    (void)scan_record(p, end, base, rec);  // checked by whole_groups
    const bool text = rec.tag == kGroup ? whole[group++] != 0
                      : rec.tag == kEnd
                          ? false
                          : text_alone(rec) && (rec.tag != kJoint || joint_text(rec, p, end, base));
    if (!text) {
      flush();
      const size_t len = rec.end - rec.start;
      char* w = m.room(len);
      std::memcpy(w, answer.data() + rec.start, len);
      m.advance(w + len);
      continue;
    }
    if (trees++ == 0) {
      run_start = rec.start;
      m.advance(m.room(kTextHead) + kTextHead);
      text_at = m.offset();
    }
    ++run_records;
    char* w = m.room(2 * (rec.end - rec.start) + 2);
    w = put_text_of(rec, w);
    if (rec.tag == kGroup) {
      // The whole group: every record in it is text as well.
      delims.assign(1, rec.ch);
      while (!delims.empty() && p != end) {
        (void)scan_record(p, end, base, rec);
        ++run_records;
        m.advance(w);
        w = m.room(2 * (rec.end - rec.start) + 2);
        if (rec.tag == kEnd) {
          if (w[-1] == ' ') --w;
          *w++ = ")}]"[delims.back()];
          *w++ = ' ';
          delims.pop_back();
          continue;
        }
        if (rec.tag == kGroup) {
          delims.push_back(rec.ch);
          ++group;
        }
        w = put_text_of(rec, w);
      }
    }
    m.advance(w);
    run_end = rec.end;
  }
  flush();
  m.finish();
  return true;
}

void append_answer_records(const TokenTree* first, const TokenTree* last, std::string& out) {
  encode_trees(first, last, out, /*answer=*/true);
}

bool decode_input(std::string_view buffer, TokenStream& out, std::string& error,
                  Opt<Span>* too_deep) {
  return decode(buffer, out, error, /*answer=*/false, too_deep);
}

bool decode_answer(std::string_view buffer, TokenStream& out, std::string& error) {
  return decode(buffer, out, error, /*answer=*/true);
}

void encode_input(const TokenStream& tokens, std::string& out) {
  encode(tokens, out, /*answer=*/false);
}

void encode_answer(const TokenStream& tokens, std::string& out) {
  encode(tokens, out, /*answer=*/true);
}

}  // namespace zarnel::wire
