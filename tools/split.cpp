#include "tools/split.h"

#include <cstdint>

#include "core/utf8.h"

namespace zarnel::tool {
namespace {

bool is_word_byte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c >= 0x80;
}

class Scanner {
 public:
  Scanner(std::string_view text, size_t from) : s_(text), i_(from) {}

  size_t run(size_t from, size_t target) {
    const size_t n = s_.size();
    if (n - from <= target) return n;
    if (from == 0) skip_shebang();
    while (i_ < n) {
      const unsigned char c = static_cast<unsigned char>(s_[i_]);
      if (c == '\n') {
        ++i_;
        if (depth_ == 0 && item_ended_ && i_ - from >= target && s_.substr(i_, 2) != "#!") {
          return i_;
        }
        continue;
      }
      if (c == ' ' || c == '\t' || c == '\r') {
        ++i_;
        continue;
      }
      if (c == '/' && at(1) == '/') {
        line_comment();
        continue;
      }
      if (c == '/' && at(1) == '*') {
        if (!block_comment()) return n;
        continue;
      }
      item_ended_ = false;
      switch (c) {
        case '"':
          if (!quoted(i_)) return n;
          continue;
        case '\'': quote_or_lifetime(); continue;
        case '(':
        case '[':
        case '{':
          ++depth_;
          ++i_;
          continue;
        case ')':
        case ']':
        case '}':
          if (depth_ == 0) return n;  // unbalanced: leave the rest whole
          --depth_;
          item_ended_ = c == '}' && depth_ == 0;
          ++i_;
          continue;
        case ';':
          item_ended_ = depth_ == 0;
          ++i_;
          continue;
        default: break;
      }
      if (is_word_byte(c)) {
        if (!word()) return n;
        continue;
      }
      ++i_;  // any other punctuation
    }
    return n;
  }

 private:
  char at(size_t k) const { return i_ + k < s_.size() ? s_[i_ + k] : '\0'; }

  // `#!` at the very start that does not open an inner attribute.
  void skip_shebang() {
    if (s_.substr(0, 2) != "#!") return;
    size_t k = 2;
    while (k < s_.size() && (s_[k] == ' ' || s_[k] == '\t')) ++k;
    if (k < s_.size() && s_[k] == '[') return;
    size_t nl = s_.find('\n');
    i_ = nl == std::string_view::npos ? s_.size() : nl;
  }

  // Doc comments become attributes of the item after them, so a line holding
  // one never precedes a cut; other comments are whitespace.
  void line_comment() {
    const bool doc = (at(2) == '/' && at(3) != '/') || at(2) == '!';
    if (doc) item_ended_ = false;
    size_t nl = s_.find('\n', i_);
    i_ = nl == std::string_view::npos ? s_.size() : nl;
  }

  bool block_comment() {
    const bool doc = (at(2) == '*' && at(3) != '*' && at(3) != '/') || at(2) == '!';
    if (doc) item_ended_ = false;
    size_t level = 0;
    while (i_ < s_.size()) {
      if (s_[i_] == '/' && at(1) == '*') {
        ++level;
        i_ += 2;
      } else if (s_[i_] == '*' && at(1) == '/') {
        i_ += 2;
        if (--level == 0) return true;
      } else {
        ++i_;
      }
    }
    return false;  // unterminated
  }

  // A string with escapes whose opening quote is at `open`.
  bool quoted(size_t open) {
    size_t k = open + 1;
    while (k < s_.size()) {
      if (s_[k] == '\\') {
        k += 2;
      } else if (s_[k] == '"') {
        i_ = k + 1;
        return true;
      } else {
        ++k;
      }
    }
    return false;
  }

  // A raw string: `hashes` hash signs and a quote start at `i_`.
  bool raw_quoted(size_t hashes) {
    size_t k = i_ + hashes + 1;
    while (k < s_.size()) {
      size_t q = s_.find('"', k);
      if (q == std::string_view::npos) return false;
      size_t h = 0;
      while (h < hashes && q + 1 + h < s_.size() && s_[q + 1 + h] == '#') ++h;
      if (h == hashes) {
        i_ = q + 1 + hashes;
        return true;
      }
      k = q + 1;
    }
    return false;
  }

  // `'x'`, `'\n'`, `'\u{..}'` are character literals; `'a` (no closing quote
  // right after one character) is a lifetime or label, whose name is then
  // read as a word.
  void quote_or_lifetime() {
    if (at(1) == '\\') {
      // The longest escape is `\u{10FFFF}`.
      for (size_t k = i_ + 3; k < s_.size() && k < i_ + 14; ++k) {
        if (s_[k] == '\'') {
          i_ = k + 1;
          return;
        }
      }
      ++i_;
      return;
    }
    if (i_ + 1 < s_.size()) {
      size_t len = utf8::sequence_length(static_cast<unsigned char>(s_[i_ + 1]));
      if (i_ + 1 + len < s_.size() && s_[i_ + 1 + len] == '\'') {
        i_ += len + 2;
        return;
      }
    }
    ++i_;
  }

  // An identifier or number; a literal prefix (`r`, `b`, `br`, `c`, `cr`)
  // followed by its quote starts a string.
  bool word() {
    const size_t start = i_;
    while (i_ < s_.size() && is_word_byte(static_cast<unsigned char>(s_[i_]))) {
      ++i_;
    }
    const std::string_view w = s_.substr(start, i_ - start);
    const char next = at(0);
    if ((w == "r" || w == "br" || w == "cr") && (next == '"' || next == '#')) {
      size_t hashes = 0;
      while (at(hashes) == '#') ++hashes;
      if (at(hashes) == '"') return raw_quoted(hashes);
      i_ += hashes;  // a raw identifier `r#name`: the name follows
      return true;
    }
    if ((w == "b" || w == "c") && next == '"') return quoted(i_);
    if (w == "b" && next == '\'') quote_or_lifetime();
    return true;
  }

  std::string_view s_;
  size_t i_;
  uint64_t depth_ = 0;
  bool item_ended_ = false;
};

}  // namespace

size_t next_cut(std::string_view text, size_t from, size_t target) {
  return Scanner(text, from).run(from, target);
}

}  // namespace zarnel::tool
