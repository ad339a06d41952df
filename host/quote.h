// The token builder: generated code is written as templates that read like
// the Rust they produce.
//
//   static const Template kFrom(
//       "impl #impl_generics ::core::convert::From<#from_type> for #ty "
//       "#ty_generics #where_clause { ... }");
//   kFrom.expand(out, {impl_generics, from_type, ty, ty_generics, where});
//
// `#name` is a hole; the values are passed in the order in which the holes'
// names first appear (a name used twice takes one value). `#( ... ) sep? *`
// repeats its contents once per element of the sequence values inside it,
// walked in step, with the optional punct separator between elements. `#[`
// is an ordinary `#` before a bracket group, so attributes need no escape.
//
// A template is parsed once, at its first use (a function-local static), and
// is immutable afterwards. Its own tokens carry the call-site span, or one
// given span with `expand_spanned`; interpolated values keep their spans.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/syntax.h"
#include "host/token.h"

namespace zarnel {

// ---------------------------------------------------------------------------
// Values that print as tokens. Overload `to_tokens(const T&, TokenStream&)`
// next to a type to make it interpolatable.

inline void to_tokens(const TokenStream& v, TokenStream& out) {
  out.append(v);
}
inline void to_tokens(const TokenTree& v, TokenStream& out) { out.push(v); }
inline void to_tokens(const syntax::Tokens& v, TokenStream& out) {
  v.to_tokens(out);
}
inline void to_tokens(const syntax::Type& v, TokenStream& out) {
  v.tokens.to_tokens(out);
}
template <class T>
void to_tokens(const std::optional<T>& v, TokenStream& out) {
  if (v) to_tokens(*v, out);
}
template <class T>
void to_tokens(const T* v, TokenStream& out) {
  if (v) to_tokens(*v, out);
}

template <class T>
concept ToTokens = requires(const T& v, TokenStream& out) {
  to_tokens(v, out);
};

// A borrowed, type-erased value for one hole: a single value, or a sequence
// for holes inside a repetition.
class Interp {
 public:
  template <ToTokens T>
  Interp(const T& v)  // NOLINT: implicit by design
      : obj_(&v), one_(&print_one<T>) {}
  template <ToTokens T>
  Interp(const std::vector<T>& v)  // NOLINT
      : obj_(&v), count_(v.size()), at_(&print_at<T>) {}

  bool is_sequence() const { return at_ != nullptr; }
  size_t count() const { return count_; }
  void print(TokenStream& out) const { one_(obj_, out); }
  void print_at(size_t i, TokenStream& out) const { at_(obj_, i, out); }

 private:
  template <class T>
  static void print_one(const void* p, TokenStream& out) {
    to_tokens(*static_cast<const T*>(p), out);
  }
  template <class T>
  static void print_at(const void* p, size_t i, TokenStream& out) {
    to_tokens((*static_cast<const std::vector<T>*>(p))[i], out);
  }

  const void* obj_;
  size_t count_ = 0;
  void (*one_)(const void*, TokenStream&) = nullptr;
  void (*at_)(const void*, size_t, TokenStream&) = nullptr;
};

class Template {
 public:
  // `source` must lex and be well formed; a malformed template is a
  // programming error caught by the tests (it aborts in debug builds and
  // expands to nothing otherwise).
  explicit Template(std::string_view source);

  void expand(TokenStream& out, std::initializer_list<Interp> args = {}) const;
  void expand_spanned(TokenStream& out, Span span,
                      std::initializer_list<Interp> args = {}) const;
  TokenStream operator()(std::initializer_list<Interp> args = {}) const {
    TokenStream out;
    expand(out, args);
    return out;
  }

  size_t hole_count() const { return hole_names_.size(); }
  const std::vector<std::string>& hole_names() const { return hole_names_; }

 private:
  enum class Op : uint8_t { Token, Open, Close, Hole, RepeatBegin, RepeatEnd };
  struct Step {
    Op op;
    Delimiter delimiter = Delimiter::None;  // Open, Close
    uint32_t index = 0;   // Token: into tokens_; Hole: hole number;
                          // RepeatBegin: index of its RepeatEnd;
                          // RepeatEnd: index of its RepeatBegin
    int16_t separator = -1;  // RepeatEnd: index into tokens_ or -1
  };

  void compile(const TokenStream& tokens, bool& ok);
  void run(TokenStream& out, Span span,
           const Interp* args, size_t nargs) const;

  std::vector<TokenTree> tokens_;  // leaf tokens, spans unset
  std::vector<Step> steps_;
  std::vector<std::string> hole_names_;
};

// An identifier from text that may start with "r#" (then raw).
inline TokenTree ident(std::string_view text, Span span = Span::call_site()) {
  return TokenTree::ident_maybe_raw(text, span);
}

// The same tokens with every span, groups included, replaced by `span`.
TokenStream respan(const TokenStream& tokens, Span span);

}  // namespace zarnel
