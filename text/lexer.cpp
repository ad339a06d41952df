// The full lexer of source files (text/lexer.h); its twin for the engine's
// own text is core/own_text.cpp. A change to how either reads tokens the
// engine writes belongs in both.
#include "text/lexer.h"

#include <cstring>

#include "core/ascii.h"
#include "core/limits.h"
#include "core/opt.h"
#include "core/unicode_xid.h"
#include "core/utf8.h"
#include "core/vec.h"
#include "text/unicode_nfc.h"

namespace zarnel {

namespace {

// Reads past the end of the text yield 0. A NUL byte in the text reads the
// same, and that is sound: outside literals and comments it starts no token
// (it is reported as an unknown one), so a lookahead that sees 0 decides as
// it would at the end, while the scanners of literals and comments, where
// the compiler accepts NUL, compare positions with the end instead.
constexpr unsigned char kEnd = 0;

using ascii::hex_value;
using ascii::is_digit;
using utf8::sequence_length;

// Whitespace beyond ASCII that the language accepts between tokens.
bool is_unicode_whitespace(char32_t c) {
  return c == 0x85 || c == 0x200E || c == 0x200F || c == 0x2028 || c == 0x2029;
}

// The NFC form of identifier text, which is valid UTF-8 and not all ASCII.
std::string nfc_utf8(std::string_view text) {
  Vec<uint32_t> scalars;
  scalars.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    utf8::Scalar d = utf8::decode(text, i);
    scalars.push_back(d.value);
    i += d.length;
  }
  std::string out;
  out.reserve(text.size());
  for (uint32_t c : nfc(scalars)) utf8::append(out, c);
  return out;
}

bool is_ascii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// A character as it should appear inside `...` in a message: control
// characters escaped, everything else as itself.
std::string shown(char32_t c) {
  switch (c) {
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
    default: break;
  }
  std::string out;
  if (c < 0x20 || c == 0x7F) {
    static const char kHex[] = "0123456789abcdef";
    out = "\\u{";
    if (c >= 0x10) out += kHex[c >> 4];
    out += kHex[c & 0xF];
    out += '}';
    return out;
  }
  utf8::append(out, c);
  return out;
}

// Line and column of byte offsets visited in increasing order, in time
// linear in the text overall. Columns count Unicode scalars; only '\n' ends
// a line.
class Positions {
 public:
  Positions(std::string_view text, uint32_t origin)
      : s_(reinterpret_cast<const unsigned char*>(text.data())), origin_(origin), off_(origin) {}

  LineCol at(uint32_t target) {
    if (target < origin_) return LineCol{1, 1};
    if (target < off_) {
      off_ = origin_;
      line_ = 1;
      col_ = 1;
    }
    uint32_t line = line_;
    uint32_t col = col_;
    for (uint32_t i = off_; i < target; ++i) {
      unsigned char c = s_[i];
      if (c == '\n') {
        ++line;
        col = 1;
      } else if (!utf8::is_continuation(c)) {
        ++col;
      }
    }
    off_ = target;
    line_ = line;
    col_ = col;
    return LineCol{line, col};
  }

 private:
  const unsigned char* s_;
  uint32_t origin_;
  uint32_t off_;
  uint32_t line_ = 1;
  uint32_t col_ = 1;
};

enum class Quote { Char, Byte, Str, ByteStr, CStr };

bool is_string(Quote q) { return q == Quote::Str || q == Quote::ByteStr || q == Quote::CStr; }
bool is_bytes(Quote q) { return q == Quote::Byte || q == Quote::ByteStr; }

// Literal text with each CR LF pair as a single LF, as line endings are
// normalised before lexing. Bare CRs were rejected already.
std::string without_cr(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

class Lexer {
 public:
  Lexer(std::string_view text, SourceMap* map, uint32_t file, Edition edition)
      : edition_(edition == Edition::Any ? Edition::E2021 : edition),
        text_(text),
        s_(reinterpret_cast<const unsigned char*>(text.data())),
        n_(text.size()),
        map_(map),
        file_(file),
        origin_(has_bom(text) ? 3 : 0),
        positions_(text, static_cast<uint32_t>(origin_)) {}

  LexResult run() {
    LexResult result;
    if (n_ > UINT32_MAX - 1) {
      fail("source text larger than 4 GiB", 0);
      result.error = std::move(error_);
      return result;
    }
    size_t bad = utf8::find_invalid(text_);
    if (bad < n_) {
      fail("invalid UTF-8 in source at byte " + std::to_string(bad), bad);
      result.error = std::move(error_);
      return result;
    }

    frames_.reserve(64);
    frames_.emplace_back();
    pending_.reserve(1024);

    size_t i = skip_shebang(origin_);
    while (i < n_ && !error_) i = lex_token(i);

    if (!error_ && frames_.size() > 1) {
      const Frame& open = frames_.back();
      fail(std::string("unclosed delimiter: `") + open_char(open.delimiter) + "`", open.open_lo);
    }
    if (error_) {
      result.error = std::move(error_);
    } else {
      result.tokens = take_trees(0);
    }
    return result;
  }

 private:
  struct Frame {
    Delimiter delimiter = Delimiter::None;
    uint32_t open_lo = 0;
    LineCol open_start;
    Span open;
    size_t first = 0;  // index of the group's first tree in pending_
  };

  static bool has_bom(std::string_view text) {
    return text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
           static_cast<unsigned char>(text[1]) == 0xBB &&
           static_cast<unsigned char>(text[2]) == 0xBF;
  }

  static char open_char(Delimiter d) {
    switch (d) {
      case Delimiter::Parenthesis: return '(';
      case Delimiter::Bracket: return '[';
      case Delimiter::Brace: return '{';
      case Delimiter::None: break;
    }
    return ' ';
  }

  unsigned char at(size_t i) const { return i < n_ ? s_[i] : kEnd; }

  utf8::Scalar decode_at(size_t i) const { return utf8::decode(text_, i); }

  bool ident_start_at(size_t i) const {
    unsigned char c = at(i);
    if (c < 0x80) return ascii::is_ident_start(c);
    return is_xid_start(utf8::decode(s_ + i).value);
  }

  // The end of the identifier whose first character is at i.
  size_t scan_ident(size_t i) const {
    size_t k = i + sequence_length(s_[i]);
    for (;;) {
      unsigned char c = at(k);
      if (c < 0x80) {
        if (!ascii::is_ident_continue(c)) break;
        ++k;
      } else {
        utf8::Scalar d = utf8::decode(s_ + k);
        if (!is_xid_continue(d.value)) break;
        k += d.length;
      }
    }
    return k;
  }

  // A literal's suffix: an identifier directly after it. The compiler
  // refuses a lone `_` there while lexing, even inside macro input, so it
  // is an error here too; callers check error_ after this.
  size_t scan_suffix(size_t i) {
    if (!ident_start_at(i)) return i;
    const size_t end = scan_ident(i);
    if (end == i + 1 && s_[i] == '_') {
      return fail("underscore literal suffix is not allowed", i);
    }
    return end;
  }

  // Position of a byte for an error message; errors are reported once, so
  // a fresh scan is fine here.
  LineCol line_col(size_t offset) const {
    Positions p(text_, static_cast<uint32_t>(origin_));
    return p.at(static_cast<uint32_t>(offset));
  }

  // Records the first error and returns the end of input, so that callers
  // can write `return fail(...)` and the main loop stops.
  size_t fail(std::string message, size_t offset) {
    if (!error_) {
      LexError e;
      e.message = std::move(message);
      e.offset = static_cast<uint32_t>(offset);
      e.pos = line_col(offset);
      error_ = std::move(e);
    }
    return n_;
  }
  // An error only from edition `since` on.
  size_t fail_since(Edition since, std::string message, size_t offset) {
    const bool first = !error_;
    fail(std::move(message), offset);
    if (first) error_->reserved_since = since;
    return n_;
  }
  // Prefixes, C strings and raw lifetimes (2021 on).
  bool prefixes() const { return edition_ >= Edition::E2021; }

  Span span(size_t lo, size_t hi) {
    if (map_ == nullptr) return Span::call_site();
    SpanInfo info;
    info.file = file_;
    info.lo = static_cast<uint32_t>(lo);
    info.hi = static_cast<uint32_t>(hi);
    info.start = positions_.at(info.lo);
    info.end = positions_.at(info.hi);
    return map_->add_span(info);
  }

  void emit(TokenTree&& tree) { pending_.push_back(std::move(tree)); }

  // The common tokens are built in place: no temporary tree to move.
  // Identifiers (lifetime names too) come out in NFC, as the compiler hands
  // them to macros: `e` + U+0301 is the same name as `é`, and a sign such as
  // U+212A KELVIN SIGN is the letter it stands for.
  void emit_ident(std::string_view text, Span sp, bool raw = false) {
    TokenTree& t = pending_.emplace_back();
    t.kind = TokenKind::Ident;
    if (is_ascii(text)) {
      t.text = text;
    } else {
      t.text = nfc_utf8(text);
    }
    t.raw = raw;
    t.span = sp;
  }

  void emit_punct(char ch, Spacing spacing, Span sp) {
    TokenTree& t = pending_.emplace_back();
    t.kind = TokenKind::Punct;
    t.ch = ch;
    t.spacing = spacing;
    t.span = sp;
  }

  // Moves the trees from `first` on out of pending_ into a stream of exactly
  // that size.
  TokenStream take_trees(size_t first) {
    TokenStream s;
    size_t count = pending_.size() - first;
    if (count == 0) return s;
    s.append_moved(pending_.data() + first, pending_.data() + pending_.size());
    pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(first), pending_.end());
    return s;
  }

  void emit_literal(size_t lo, size_t hi, bool has_cr) {
    std::string_view text = text_.substr(lo, hi - lo);
    Span sp = span(lo, hi);
    TokenTree& t = pending_.emplace_back();
    t.kind = TokenKind::Literal;
    t.span = sp;
    if (has_cr) {
      t.text = without_cr(text);
    } else {
      t.text = text;
    }
  }

  size_t depth() const { return frames_.size() - 1; }

  size_t fail_depth(size_t offset) {
    return fail("delimiters nested deeper than " + std::to_string(kMaxDepth) + " levels", offset);
  }

  // ---- Comments ----------------------------------------------------------

  // `///` (but not `////`) and `//!`.
  bool is_doc_line(size_t i) const {
    return (at(i + 2) == '/' && at(i + 3) != '/') || at(i + 2) == '!';
  }
  // `/**` (but not `/***` or `/**/`) and `/*!`.
  bool is_doc_block(size_t i) const {
    return at(i + 2) == '!' || (at(i + 2) == '*' && at(i + 3) != '*' && at(i + 3) != '/');
  }

  size_t line_end(size_t i) const {
    const void* nl = std::memchr(s_ + i, '\n', n_ - i);
    return nl == nullptr ? n_ : static_cast<size_t>(static_cast<const unsigned char*>(nl) - s_);
  }

  // The end of the block comment opening at i (just past its final `*/`),
  // or n_ when it never closes. Comments nest.
  size_t block_comment_end(size_t i, bool& terminated) const {
    size_t k = i + 2;
    size_t depth = 1;
    while (k < n_) {
      unsigned char c = s_[k];
      if (c == '*' && at(k + 1) == '/') {
        k += 2;
        if (--depth == 0) {
          terminated = true;
          return k;
        }
      } else if (c == '/' && at(k + 1) == '*') {
        k += 2;
        ++depth;
      } else {
        ++k;
      }
    }
    terminated = false;
    return n_;
  }

  size_t line_comment(size_t i) {
    size_t end = line_end(i);
    if (!is_doc_line(i)) return end;
    bool inner = at(i + 2) == '!';
    size_t hi = end;
    if (hi > i + 3 && s_[hi - 1] == '\r') --hi;
    const void* cr = std::memchr(s_ + i + 3, '\r', hi > i + 3 ? hi - (i + 3) : 0);
    if (cr != nullptr) {
      return fail("bare CR not allowed in doc-comment",
                  static_cast<size_t>(static_cast<const unsigned char*>(cr) - s_));
    }
    size_t content_lo = i + 3 < hi ? i + 3 : hi;
    emit_doc(i, hi, inner, text_.substr(content_lo, hi - content_lo), false);
    return end;
  }

  size_t block_comment(size_t i) {
    bool doc = is_doc_block(i);
    bool terminated = false;
    size_t end = block_comment_end(i, terminated);
    if (!terminated) {
      return fail(doc ? "unterminated block doc-comment" : "unterminated block comment", i);
    }
    if (!doc) return end;
    bool inner = at(i + 2) == '!';
    size_t lo = i + 3;
    size_t hi = end - 2;
    bool has_cr = false;
    for (size_t k = lo; k < hi; ++k) {
      if (s_[k] == '\r') {
        if (at(k + 1) != '\n') return fail("bare CR not allowed in block doc-comment", k);
        has_cr = true;
      }
    }
    emit_doc(i, end, inner, text_.substr(lo, hi - lo), has_cr);
    return end;
  }

  // A doc comment as the attribute it stands for:
  // `#[doc = r"..."]`, with `!` after `#` for an inner one.
  void emit_doc(size_t lo, size_t hi, bool inner, std::string_view raw_content, bool has_cr) {
    if (depth() >= kMaxDepth) {
      fail_depth(lo);
      return;
    }
    std::string stripped;
    std::string_view content = raw_content;
    if (has_cr) {
      stripped = without_cr(raw_content);
      content = stripped;
    }
    // Enough hashes that no `"` in the text followed by hashes can end the
    // raw string early.
    size_t hashes = 0;
    size_t run = 0;
    for (char c : content) {
      if (c == '"') {
        run = 1;
      } else if (c == '#' && run > 0) {
        ++run;
      } else {
        run = 0;
      }
      if (run > hashes) hashes = run;
    }
    std::string literal;
    literal.reserve(content.size() + 2 * hashes + 3);
    literal += 'r';
    literal.append(hashes, '#');
    literal += '"';
    literal += content;
    literal += '"';
    literal.append(hashes, '#');

    Span sp = span(lo, hi);
    // The compiler joins an inner doc comment's `#` to its `!`, as in `#!`
    // written out.
    emit_punct('#', inner ? Spacing::Joint : Spacing::Alone, sp);
    if (inner) emit_punct('!', Spacing::Alone, sp);
    TokenStream attr;
    attr.reserve(3);
    attr.push(TokenTree::ident("doc", sp));
    attr.push(TokenTree::punct('=', Spacing::Alone, sp));
    attr.push(TokenTree::literal(literal, sp));
    emit(TokenTree::group(Delimiter::Bracket, std::move(attr), sp, sp, sp));
  }

  // A first line starting with `#!` is an interpreter line, unless the next
  // token after it (past whitespace and plain comments) is `[`: then it is
  // the start of an inner attribute.
  size_t skip_shebang(size_t start) {
    if (at(start) != '#' || at(start + 1) != '!') return start;
    size_t k = start + 2;
    while (k < n_) {
      unsigned char c = s_[k];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
        ++k;
      } else if (c == '/' && at(k + 1) == '/' && !is_doc_line(k)) {
        k = line_end(k);
      } else if (c == '/' && at(k + 1) == '*' && !is_doc_block(k)) {
        bool terminated = false;
        k = block_comment_end(k, terminated);
      } else if (c >= 0x80 && is_unicode_whitespace(utf8::decode(s_ + k).value)) {
        k += sequence_length(c);
      } else {
        break;
      }
    }
    if (at(k) == '[') return start;
    return line_end(start);
  }

  // ---- Punctuation and delimiters ----------------------------------------

  size_t punct(size_t i) {
    unsigned char next = at(i + 1);
    // Since 2024 `#"` would start a guarded string, and two `#` in a row are
    // reserved for them.
    if (s_[i] == '#' && edition_ >= Edition::E2024) {
      if (next == '"') return fail_since(Edition::E2024, "invalid string literal", i);
      if (next == '#') {
        return fail_since(Edition::E2024, "reserved multi-hash token is forbidden", i);
      }
    }
    bool joint =
        ascii::is_operator_char(next) && !(next == '/' && (at(i + 2) == '/' || at(i + 2) == '*'));
    emit_punct(static_cast<char>(s_[i]), joint ? Spacing::Joint : Spacing::Alone, span(i, i + 1));
    return i + 1;
  }

  size_t open_group(size_t i, Delimiter d) {
    if (depth() >= kMaxDepth) return fail_depth(i);
    Frame f;
    f.delimiter = d;
    f.open_lo = static_cast<uint32_t>(i);
    if (map_ != nullptr) f.open_start = positions_.at(f.open_lo);
    f.open = span(i, i + 1);
    f.first = pending_.size();
    frames_.push_back(f);
    return i + 1;
  }

  size_t close_group(size_t i, Delimiter d) {
    char ch = static_cast<char>(s_[i]);
    if (frames_.size() == 1) {
      return fail(std::string("unexpected closing delimiter: `") + ch + "`", i);
    }
    Frame& top = frames_.back();
    if (top.delimiter != d) {
      LineCol open = line_col(top.open_lo);
      return fail(std::string("mismatched closing delimiter: `") + ch + "` does not close the `" +
                      open_char(top.delimiter) + "` opened at " + std::to_string(open.line) + ":" +
                      std::to_string(open.col),
                  i);
    }
    Span close = span(i, i + 1);
    Span whole = Span::call_site();
    if (map_ != nullptr) {
      SpanInfo info;
      info.file = file_;
      info.lo = top.open_lo;
      info.hi = static_cast<uint32_t>(i + 1);
      info.start = top.open_start;
      info.end = positions_.at(info.hi);
      whole = map_->add_span(info);
    }
    TokenStream trees = take_trees(top.first);
    Span open = top.open;
    frames_.pop_back();
    emit(TokenTree::group(d, std::move(trees), whole, open, close));
    return i + 1;
  }

  // ---- Identifiers -------------------------------------------------------

  size_t word(size_t i) {
    size_t end = scan_ident(i);
    std::string_view w = text_.substr(i, end - i);
    unsigned char next = at(end);
    if (w.size() <= 2) {
      if (w == "r") {
        if (next == '#' && ident_start_at(end + 1)) return raw_ident(i, end + 1);
        if (next == '#' || next == '"') return raw_string(i, end, Quote::Str);
      } else if (w == "b") {
        if (next == '\'') return char_literal(i, end, Quote::Byte);
        if (next == '"') return quoted_string(i, end, Quote::ByteStr);
      } else if (w == "br") {
        if (next == '#' || next == '"') return raw_string(i, end, Quote::ByteStr);
      } else if (w == "c" && prefixes()) {
        if (next == '"') return quoted_string(i, end, Quote::CStr);
      } else if (w == "cr" && prefixes()) {
        if (next == '#' || next == '"') return raw_string(i, end, Quote::CStr);
      }
    }
    // Since the 2021 edition an identifier directly before a quote or `#` is
    // a reserved literal prefix; before, the two are tokens of their own.
    if (prefixes() && (next == '#' || next == '"' || next == '\'')) {
      return fail_since(Edition::E2021, "prefix `" + std::string(w) + "` is unknown", i);
    }
    emit_ident(w, span(i, end));
    return end;
  }

  static bool is_unrawable(std::string_view name) {
    return name == "_" || name == "crate" || name == "self" || name == "super" || name == "Self";
  }

  // `r#name`: lo is the `r`, name_lo the first character of the name.
  size_t raw_ident(size_t lo, size_t name_lo) {
    size_t end = scan_ident(name_lo);
    std::string_view name = text_.substr(name_lo, end - name_lo);
    if (is_unrawable(name)) {
      return fail("`" + std::string(name) + "` cannot be a raw identifier", lo);
    }
    emit_ident(name, span(lo, end), true);
    return end;
  }

  // ---- Lifetimes and character literals ----------------------------------

  size_t quote(size_t i) {
    utf8::Scalar first = decode_at(i + 1);
    unsigned char after_first = at(i + 1 + first.length);
    bool can_be_lifetime =
        first.length > 0 && after_first != '\'' && (ident_start_at(i + 1) || is_digit(at(i + 1)));
    if (!can_be_lifetime) return char_literal(i, i, Quote::Char);

    // A raw lifetime since 2021; before, the lifetime `'r` and then `#`.
    if (prefixes() && at(i + 1) == 'r' && at(i + 2) == '#' && ident_start_at(i + 3)) {
      size_t end = scan_ident(i + 3);
      std::string_view name = text_.substr(i + 3, end - i - 3);
      if (is_unrawable(name)) {
        return fail("`" + std::string(name) + "` cannot be a raw lifetime", i);
      }
      emit_punct('\'', Spacing::Joint, span(i, i + 1));
      emit_ident(name, span(i + 1, end), true);
      return end;
    }

    bool starts_with_number = is_digit(at(i + 1));
    size_t end = i + 1 + first.length;
    for (;;) {
      unsigned char c = at(end);
      if (c < 0x80) {
        if (!ascii::is_ident_continue(c)) break;
        ++end;
      } else {
        utf8::Scalar d = utf8::decode(s_ + end);
        if (!is_xid_continue(d.value)) break;
        end += d.length;
      }
    }
    if (at(end) == '\'') {
      // Quoted on both sides: a character literal, most likely with more
      // than one character in it.
      return char_literal_body(i, i, end, Quote::Char);
    }
    if (starts_with_number) return fail("lifetimes cannot start with a number", i);
    // Since the 2021 edition a `#` right after a lifetime is reserved, as
    // after an identifier (`'r#name` was taken above).
    if (prefixes() && at(end) == '#') {
      return fail_since(Edition::E2021,
                        "prefix `" + std::string(text_.substr(i, end - i)) + "` is unknown", i);
    }
    emit_punct('\'', Spacing::Joint, span(i, i + 1));
    emit_ident(text_.substr(i + 1, end - i - 1), span(i + 1, end));
    return end;
  }

  // A quoted character or byte: lo is the first byte of the token (the `b`
  // of a byte), q its opening quote.
  size_t char_literal(size_t lo, size_t q, Quote kind) {
    size_t k = q + 1;
    utf8::Scalar first = decode_at(k);
    if (first.length > 0 && s_[k] != '\\' && at(k + first.length) == '\'') {
      return char_literal_body(lo, q, k + first.length, kind);
    }
    for (;;) {
      unsigned char c = at(k);
      if (k >= n_ || c == '/' || (c == '\n' && at(k + 1) != '\'')) break;
      if (c == '\'') return char_literal_body(lo, q, k, kind);
      if (c == '\\') {
        ++k;
        if (k < n_) k += sequence_length(s_[k]);
      } else {
        k += sequence_length(c);
      }
    }
    return fail(
        kind == Quote::Byte ? "unterminated byte constant" : "unterminated character literal", lo);
  }

  // Checks the contents of a character or byte literal whose closing quote
  // is at close, then emits it with any suffix.
  size_t char_literal_body(size_t lo, size_t q, size_t close, Quote kind) {
    size_t k = q + 1;
    if (k == close) return fail("empty character literal", q);
    if (s_[k] == '\\') {
      if (!escape(k, close, kind)) return n_;
    } else {
      utf8::Scalar d = utf8::decode(s_ + k);
      if (d.value == '\'' || d.value == '\n' || d.value == '\r' || d.value == '\t') {
        return fail("character constant must be escaped: `" + shown(d.value) + "`", k);
      }
      if (kind == Quote::Byte && d.value >= 0x80) {
        return fail("non-ASCII character in byte literal", k);
      }
      k += d.length;
    }
    if (k != close) {
      return fail(kind == Quote::Byte ? "byte literal may only contain one byte"
                                      : "character literal may only contain one codepoint",
                  q);
    }
    size_t end = scan_suffix(close + 1);
    if (error_) return n_;
    emit_literal(lo, end, false);
    return end;
  }

  // Checks the escape whose backslash is at k and moves k past it. `limit`
  // ends the literal's contents (for strings, a `"` ends them too). Returns
  // false after reporting an error; at the end of input it leaves k there
  // for the caller to report the unterminated literal.
  bool escape(size_t& k, size_t limit, Quote kind) {
    bool str = is_string(kind);
    // The byte at j, or -1 where the contents end: a NUL byte there is a
    // character like any other, which an escape may not hold.
    auto peek = [&](size_t j) -> int {
      if (j >= limit) return -1;
      unsigned char c = s_[j];
      if (str && c == '"') return -1;
      return c;
    };
    auto hex = [](int c) { return c < 0 ? -1 : hex_value(static_cast<unsigned char>(c)); };
    if (k + 1 >= limit) {
      k = limit;
      return true;
    }
    unsigned char e = s_[k + 1];
    switch (e) {
      case 'n':
      case 'r':
      case 't':
      case '\\':
      case '\'':
      case '"': k += 2; return true;
      case '0':
        if (kind == Quote::CStr) {
          fail("null characters in C string literals are not supported", k);
          return false;
        }
        k += 2;
        return true;
      case 'x': {
        // Digit by digit, as the compiler reads them: `\xg"` has a bad
        // digit before it is short.
        int v[2];
        for (size_t d = 0; d < 2; ++d) {
          const int c = peek(k + 2 + d);
          if (c < 0) {
            fail("numeric character escape is too short", k);
            return false;
          }
          v[d] = hex(c);
          if (v[d] < 0) {
            fail("invalid character in numeric character escape: `" +
                     shown(utf8::decode(s_ + k + 2 + d).value) + "`",
                 k + 2 + d);
            return false;
          }
        }
        const int v1 = v[0], v2 = v[1];
        int value = v1 * 16 + v2;
        if (!is_bytes(kind) && kind != Quote::CStr && value > 0x7F) {
          fail("out of range hex escape: must be at most \\x7f", k);
          return false;
        }
        if (kind == Quote::CStr && value == 0) {
          fail("null characters in C string literals are not supported", k);
          return false;
        }
        k += 4;
        return true;
      }
      case 'u': {
        if (is_bytes(kind)) {
          fail(kind == Quote::Byte ? "unicode escape in byte literal"
                                   : "unicode escape in byte string",
               k);
          return false;
        }
        if (peek(k + 2) != '{') {
          fail("incorrect unicode escape sequence: expected `\\u{...}`", k);
          return false;
        }
        size_t m = k + 3;
        if (peek(m) == '_') {
          fail("invalid start of unicode escape: `_`", m);
          return false;
        }
        uint32_t digits = 0;
        uint32_t value = 0;
        for (;;) {
          const int c = peek(m);
          if (c == '}') break;
          if (c == '_') {
            ++m;
            continue;
          }
          int h = hex(c);
          if (h < 0) {
            if (c < 0) {
              fail("unterminated unicode escape: missing `}`", k);
            } else {
              fail("invalid character in unicode escape: `" + shown(utf8::decode(s_ + m).value) +
                       "`",
                   m);
            }
            return false;
          }
          if (++digits > 6) {
            fail("overlong unicode escape: must have at most 6 hex digits", k);
            return false;
          }
          value = value * 16 + static_cast<uint32_t>(h);
          ++m;
        }
        if (digits == 0) {
          fail("empty unicode escape: must have at least 1 hex digit", k);
          return false;
        }
        if (value > 0x10FFFF) {
          fail("invalid unicode character escape: must be at most 10FFFF", k);
          return false;
        }
        if (value >= 0xD800 && value <= 0xDFFF) {
          fail("invalid unicode character escape: must not be a surrogate", k);
          return false;
        }
        if (kind == Quote::CStr && value == 0) {
          fail("null characters in C string literals are not supported", k);
          return false;
        }
        k = m + 1;
        return true;
      }
      case '\n':
        if (str) {
          // Line continuation: the whitespace after it is plain string
          // contents as far as validity goes.
          k += 2;
          return true;
        }
        break;
      case '\r':
        if (str && at(k + 2) == '\n') {
          k += 3;
          return true;
        }
        break;
      default: break;
    }
    fail("unknown character escape: `" + shown(utf8::decode(s_ + k + 1).value) + "`", k + 1);
    return false;
  }

  // ---- Strings -----------------------------------------------------------

  // `"..."`, `b"..."`, `c"..."`: lo is the first byte of the token, q its
  // opening quote.
  size_t quoted_string(size_t lo, size_t q, Quote kind) {
    size_t k = q + 1;
    bool has_cr = false;
    for (;;) {
      if (k >= n_) {
        return fail(kind == Quote::ByteStr ? "unterminated double quote byte string"
                    : kind == Quote::CStr  ? "unterminated C string"
                                           : "unterminated double quote string",
                    lo);
      }
      unsigned char c = s_[k];
      if (c == '"') break;
      if (c == '\\') {
        if (at(k + 1) == '\r') has_cr = true;
        if (!escape(k, n_, kind)) return n_;
      } else if (c == '\r') {
        if (at(k + 1) != '\n') return fail("bare CR not allowed in string, use \\r instead", k);
        has_cr = true;
        ++k;
      } else if (c >= 0x80) {
        if (kind == Quote::ByteStr) return fail("non-ASCII character in byte string literal", k);
        k += sequence_length(c);
      } else if (c == 0 && kind == Quote::CStr) {
        return fail("null characters in C string literals are not supported", k);
      } else {
        ++k;
      }
    }
    size_t end = scan_suffix(k + 1);
    if (error_) return n_;
    emit_literal(lo, end, has_cr);
    return end;
  }

  // `r#"..."#` and its byte and C forms: lo is the first byte of the token,
  // h the first `#` or the quote after the prefix.
  size_t raw_string(size_t lo, size_t h, Quote kind) {
    size_t k = h;
    while (at(k) == '#') ++k;
    size_t hashes = k - h;
    if (hashes > 255) {
      return fail("too many `#` symbols: raw strings may be delimited by up to 255 `#` symbols",
                  lo);
    }
    if (k >= n_) return fail("unterminated raw string", lo);
    if (s_[k] != '"') {
      return fail("found invalid character; only `#` is allowed in raw string delimitation: `" +
                      shown(utf8::decode(s_ + k).value) + "`",
                  k);
    }
    ++k;
    bool has_cr = false;
    for (;;) {
      if (k >= n_) return fail("unterminated raw string", lo);
      unsigned char c = s_[k];
      if (c == '"') {
        size_t m = k + 1;
        size_t stop = m + hashes;
        while (m < stop && at(m) == '#') ++m;
        if (m == stop) {
          k = m;
          break;
        }
        // Too few hashes: those hashes are contents, and none is a quote.
        k = m;
        continue;
      }
      if (c == '\r') {
        if (at(k + 1) != '\n') return fail("bare CR not allowed in raw string", k);
        has_cr = true;
      } else if (c >= 0x80 && kind == Quote::ByteStr) {
        return fail("non-ASCII character in raw byte string literal", k);
      } else if (c == 0 && kind == Quote::CStr) {
        return fail("null characters in C string literals are not supported", k);
      }
      ++k;
    }
    size_t end = scan_suffix(k);
    if (error_) return n_;
    emit_literal(lo, end, has_cr);
    return end;
  }

  // ---- Numbers -----------------------------------------------------------

  bool eat_decimal_digits(size_t& k) const {
    bool any = false;
    for (;;) {
      unsigned char c = at(k);
      if (c == '_') {
        ++k;
      } else if (is_digit(c)) {
        any = true;
        ++k;
      } else {
        return any;
      }
    }
  }

  bool eat_hex_digits(size_t& k) const {
    bool any = false;
    for (;;) {
      unsigned char c = at(k);
      if (c == '_') {
        ++k;
      } else if (hex_value(c) >= 0) {
        any = true;
        ++k;
      } else {
        return any;
      }
    }
  }

  bool eat_exponent(size_t& k) const {
    if (at(k) == '-' || at(k) == '+') ++k;
    return eat_decimal_digits(k);
  }

  size_t number(size_t i) {
    int base = 10;
    bool empty_int = false;
    bool is_float = false;
    bool empty_exponent = false;
    size_t k = i + 1;
    size_t digits_lo = i;
    bool plain_zero = false;
    if (s_[i] == '0') {
      unsigned char c = at(k);
      if (c == 'b' || c == 'o' || c == 'x') {
        base = c == 'b' ? 2 : c == 'o' ? 8 : 16;
        ++k;
        digits_lo = k;
        empty_int = base == 16 ? !eat_hex_digits(k) : !eat_decimal_digits(k);
      } else if (is_digit(c) || c == '_') {
        eat_decimal_digits(k);
      } else if (c != '.' && c != 'e' && c != 'E') {
        plain_zero = true;
      }
    } else {
      eat_decimal_digits(k);
    }
    size_t digits_hi = k;
    if (!empty_int && !plain_zero) {
      unsigned char c = at(k);
      // `1..2` is a range and `1.foo` a field or method: only a `.` followed
      // by neither makes a float.
      if (c == '.' && at(k + 1) != '.' && !ident_start_at(k + 1)) {
        ++k;
        is_float = true;
        if (is_digit(at(k))) {
          eat_decimal_digits(k);
          if (at(k) == 'e' || at(k) == 'E') {
            ++k;
            empty_exponent = !eat_exponent(k);
          }
        }
      } else if (c == 'e' || c == 'E') {
        ++k;
        is_float = true;
        empty_exponent = !eat_exponent(k);
      }
    }
    size_t end = scan_suffix(k);

    if (is_float) {
      if (empty_exponent) return fail("expected at least one digit in exponent", i);
      if (base != 10) {
        return fail(std::string(base == 2   ? "binary"
                                : base == 8 ? "octal"
                                            : "hexadecimal") +
                        " float literal is not supported",
                    i);
      }
    } else if (empty_int) {
      return fail("no valid digits found for number", i);
    } else if (base == 2 || base == 8) {
      for (size_t d = digits_lo; d < digits_hi; ++d) {
        unsigned char c = s_[d];
        if (c != '_' && c - '0' >= base) {
          return fail("invalid digit for a base " + std::to_string(base) + " literal", d);
        }
      }
    }
    if (error_) return n_;
    emit_literal(i, end, false);
    return end;
  }

  // ---- Dispatch ----------------------------------------------------------

  size_t unknown(size_t i) {
    utf8::Scalar d = utf8::decode(s_ + i);
    return fail("unknown start of token: " + shown(d.value), i);
  }

  size_t lex_token(size_t i) {
    unsigned char c = s_[i];
    switch (c) {
      case ' ':
      case '\t':
      case '\n':
      case '\r':
      case '\v':
      case '\f': return i + 1;
      case '/':
        if (at(i + 1) == '/') return line_comment(i);
        if (at(i + 1) == '*') return block_comment(i);
        return punct(i);
      case '(': return open_group(i, Delimiter::Parenthesis);
      case '[': return open_group(i, Delimiter::Bracket);
      case '{': return open_group(i, Delimiter::Brace);
      case ')': return close_group(i, Delimiter::Parenthesis);
      case ']': return close_group(i, Delimiter::Bracket);
      case '}': return close_group(i, Delimiter::Brace);
      case '\'': return quote(i);
      case '"': return quoted_string(i, i, Quote::Str);
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8':
      case '9': return number(i);
      default: break;
    }
    if (ascii::is_operator_char(c)) return punct(i);
    if (ascii::is_ident_start(c)) return word(i);
    if (c >= 0x80) {
      utf8::Scalar d = utf8::decode(s_ + i);
      if (is_unicode_whitespace(d.value)) return i + d.length;
      if (is_xid_start(d.value)) return word(i);
    }
    return unknown(i);
  }

  Edition edition_;
  std::string_view text_;
  const unsigned char* s_;
  size_t n_;
  SourceMap* map_;
  uint32_t file_;
  size_t origin_;
  Positions positions_;
  Vec<Frame> frames_;
  // Trees of every open group, outermost first: one buffer reused for the
  // whole text, so each group's stream is allocated once at its final size.
  Vec<TokenTree> pending_;
  Opt<LexError> error_;
};

}  // namespace

LexResult lex_file(SourceMap& map, uint32_t file, Edition edition) {
  const std::string& text = map.file(file).text;
  Lexer lexer(text, &map, file, edition);
  return lexer.run();
}

LexResult lex_text(std::string_view text, Edition edition) {
  Lexer lexer(text, nullptr, 0, edition);
  return lexer.run();
}

}  // namespace zarnel
