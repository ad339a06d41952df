// The lexer of the engine's own text (core/own_text.h); its twin, the full
// lexer of source files, is text/lexer.cpp. A change to how either reads
// tokens the engine writes belongs in both.
#include "core/own_text.h"

#include <string>
#include <string_view>

#include "core/ascii.h"
#include "core/limits.h"
#include "core/vec.h"

namespace zarnel {

namespace {

// The trees of every open group sit in one buffer, outermost first; a
// group's trees move into its stream when it closes.
class OwnLexer {
 public:
  explicit OwnLexer(std::string_view text) : s_(text) {}

  bool run(TokenStream& out, std::string& error) {
    size_t i = 0;
    while (i < s_.size() && error_.empty()) i = token(i);
    if (error_.empty() && !opens_.empty()) fail("unclosed delimiter", opens_.back().at);
    if (!error_.empty()) {
      error = error_;
      return false;
    }
    out = TokenStream();
    out.append_moved(trees_.data(), trees_.data() + trees_.size());
    return true;
  }

 private:
  struct Open {
    Delimiter delimiter;
    size_t first;  // its first tree in trees_
    size_t at;     // its offset in the text
  };

  char at(size_t i) const { return i < s_.size() ? s_[i] : '\0'; }

  size_t fail(std::string_view what, size_t i) {
    error_ = std::string(what) + " (byte " + std::to_string(i) + " of the text)";
    return s_.size();
  }

  size_t word_end(size_t i) const {
    while (ascii::is_ident_continue(at(i))) ++i;
    return i;
  }

  void push(TokenTree tree) { trees_.push_back(std::move(tree)); }

  size_t token(size_t i) {
    const char c = s_[i];
    switch (c) {
      case ' ':
      case '\t':
      case '\n':
      case '\r': return i + 1;
      case '(': return open(i, Delimiter::Parenthesis);
      case '{': return open(i, Delimiter::Brace);
      case '[': return open(i, Delimiter::Bracket);
      case ')': return close(i, Delimiter::Parenthesis);
      case '}': return close(i, Delimiter::Brace);
      case ']': return close(i, Delimiter::Bracket);
      case '\'': return quote(i);
      case '"': return string(i);
      default: break;
    }
    if (c == '/' && (at(i + 1) == '/' || at(i + 1) == '*')) return fail("a comment", i);
    if (ascii::is_operator_char(c)) {
      const bool joint = ascii::is_operator_char(at(i + 1)) &&
                         !(at(i + 1) == '/' && (at(i + 2) == '/' || at(i + 2) == '*'));
      push(TokenTree::punct(c, joint ? Spacing::Joint : Spacing::Alone, Span::call_site()));
      return i + 1;
    }
    if (ascii::is_digit(c)) return number(i);
    if (ascii::is_ident_start(c)) return word(i);
    return fail("a character the engine never writes", i);
  }

  size_t open(size_t i, Delimiter d) {
    if (opens_.size() >= kMaxDepth) {
      return fail("delimiters nested deeper than " + std::to_string(kMaxDepth) + " levels", i);
    }
    opens_.push_back(Open{d, trees_.size(), i});
    return i + 1;
  }

  size_t close(size_t i, Delimiter d) {
    if (opens_.empty() || opens_.back().delimiter != d) return fail("unbalanced delimiter", i);
    const size_t first = opens_.back().first;
    opens_.pop_back();
    TokenStream inner;
    inner.append_moved(trees_.data() + first, trees_.data() + trees_.size());
    trees_.resize(first);
    push(TokenTree::group(d, std::move(inner), Span::call_site()));
    return i + 1;
  }

  size_t word(size_t i) {
    const size_t end = word_end(i);
    const char next = at(end);
    if (end == i + 1 && s_[i] == 'r' && next == '#' && ascii::is_ident_start(at(end + 1))) {
      const size_t name_end = word_end(end + 1);
      push(TokenTree::ident(s_.substr(end + 1, name_end - end - 1), Span::call_site(), true));
      return name_end;
    }
    if (next == '"' || next == '\'' || next == '#') return fail("a prefixed literal", i);
    push(TokenTree::ident(s_.substr(i, end - i), Span::call_site()));
    return end;
  }

  // A literal's suffix (`0usize`) belongs to it.
  size_t literal(size_t lo, size_t hi) {
    const size_t end = ascii::is_ident_start(at(hi)) ? word_end(hi) : hi;
    push(TokenTree::literal(s_.substr(lo, end - lo), Span::call_site()));
    return end;
  }

  size_t number(size_t i) {
    size_t k = i + 1;
    if (s_[i] == '0' && (at(k) == 'x' || at(k) == 'o' || at(k) == 'b')) {
      k = word_end(k);
      return literal(i, k);
    }
    while (ascii::is_digit(at(k)) || at(k) == '_') ++k;
    // `1..2` is a range and `1.foo` a field: only a `.` followed by neither
    // makes a float.
    if (at(k) == '.' && at(k + 1) != '.' && !ascii::is_ident_start(at(k + 1))) {
      ++k;
      while (ascii::is_digit(at(k)) || at(k) == '_') ++k;
    }
    return literal(i, k);
  }

  // Past the closing `quote` of a literal whose body starts at `k`; an
  // escape skips the character after the backslash.
  size_t body_end(size_t k, char quote) {
    while (k < s_.size() && s_[k] != quote) k += s_[k] == '\\' ? 2 : 1;
    return k < s_.size() ? k + 1 : s_.size() + 1;
  }

  size_t string(size_t i) {
    const size_t end = body_end(i + 1, '"');
    if (end > s_.size()) return fail("an unclosed string", i);
    return literal(i, end);
  }

  // A lifetime (a Joint quote and its name) or a character literal.
  size_t quote(size_t i) {
    if (ascii::is_ident_start(at(i + 1))) {
      const size_t end = word_end(i + 1);
      if (at(end) != '\'') {
        push(TokenTree::punct('\'', Spacing::Joint, Span::call_site()));
        push(TokenTree::ident(s_.substr(i + 1, end - i - 1), Span::call_site()));
        return end;
      }
    }
    const size_t end = body_end(i + 1, '\'');
    if (end > s_.size() || end == i + 2) return fail("an unclosed character literal", i);
    return literal(i, end);
  }

  std::string_view s_;
  Vec<TokenTree> trees_;
  Vec<Open> opens_;
  std::string error_;
};

}  // namespace

bool lex_own_text(std::string_view text, TokenStream& out, std::string& error) {
  OwnLexer lexer(text);
  return lexer.run(out, error);
}

TokenStream own_tokens(std::string_view text) {
  TokenStream out;
  std::string error;
  if (!lex_own_text(text, out, error)) return TokenStream();
  return out;
}

}  // namespace zarnel
