// The token builder: generated code is written as templates that read like
// the Rust they produce.
//
//   static const Template kFrom(
//       "impl #impl_generics ::core::convert::From<#from_type> for #ty "
//       "#ty_generics #where_clause { ... }");
//   kFrom.expand(out, {{"impl_generics", impl_generics}, {"from_type", from},
//                      {"ty", ty}, {"ty_generics", ty_generics},
//                      {"where_clause", where}});
//
// `#name` is a hole. Each value is passed with the name of its hole, in the
// order in which the holes' names first appear (a name used twice takes one
// value); a build with assertions (the tests') stops at the first expansion
// whose names differ from the template's, saying which, so a template and
// its call cannot drift apart unseen. `#( ... ) sep? *`
// repeats its contents once per element of the sequence values inside it,
// walked in step, with the optional punct separator between elements. `#[`
// is an ordinary `#` before a bracket group, so attributes need no escape.
//
// A template is parsed once, at its first use (a function-local static), and
// is immutable afterwards. It writes into a TokenBuffer, the answer's own
// encoding: the template's tokens are encoded once, so expanding it copies
// bytes. Its own tokens carry the call-site span, or one given span with
// `expand_spanned`; interpolated values keep their spans. At the call site
// the runs of whole trees between holes are written as source text (TEXT
// records), which the host turns into tokens in one step.
#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "core/opt.h"
#include "core/syntax.h"
#include "core/token.h"
#include "core/token_buffer.h"
#include "core/vec.h"

namespace zarnel {

// ---------------------------------------------------------------------------
// Values that print as tokens. Overload `to_tokens(const T&, TokenBuffer&)`
// next to a type to make it interpolatable.

inline void to_tokens(const TokenBuffer& v, TokenBuffer& out) { out.append(v); }
inline void to_tokens(const TokenStream& v, TokenBuffer& out) { out.append(v); }
inline void to_tokens(const TokenTree& v, TokenBuffer& out) { out.append(v); }
inline void to_tokens(const syntax::Tokens& v, TokenBuffer& out) { out.append(v.first, v.last); }
inline void to_tokens(const syntax::Type& v, TokenBuffer& out) { to_tokens(v.tokens, out); }
template <class T>
void to_tokens(const Opt<T>& v, TokenBuffer& out) {
  if (v) to_tokens(*v, out);
}
template <class T>
void to_tokens(const T* v, TokenBuffer& out) {
  if (v) to_tokens(*v, out);
}

template <class T>
concept ToTokens = requires(const T& v, TokenBuffer& out) {
  to_tokens(v, out);
};

// A piece written straight into the output when the template reaches its
// hole, instead of being built in a buffer of its own and copied in:
//
//   kArm.expand(arms, {path, emit([&](TokenBuffer& out) {
//     kCall.expand_spanned(out, span);
//   })});
//
// It runs once per use of its hole, so it should only write tokens.
template <class F>
struct Emitter {
  F write;
};
template <class F>
requires std::invocable<const F&, TokenBuffer&> Emitter<F> emit(F write) {
  return Emitter<F>{std::move(write)};
}
template <class F>
void to_tokens(const Emitter<F>& e, TokenBuffer& out) {
  e.write(out);
}

// A borrowed, type-erased value for the hole of this name: a single value,
// or a sequence for holes inside a repetition. A value without a name is
// one on its way to a template, through a function that names it there
// (`Interp(hole, value)`); a template takes no value without a name. Only
// a build with assertions keeps the name, to check it: the derive as
// shipped makes these on every expansion and pays nothing for it.
class Interp {
 public:
  template <ToTokens T>
  Interp(std::string_view hole, const T& v) : obj_(&v), one_(&print_one<T>) {
    name(hole);
  }
  template <ToTokens T>
  Interp(std::string_view hole, const Vec<T>& v) : obj_(&v), count_(v.size()), at_(&print_at<T>) {
    name(hole);
  }
  template <ToTokens T>
  Interp(const T& v) : obj_(&v), one_(&print_one<T>) {}  // NOLINT: implicit by design
  template <ToTokens T>
  Interp(const Vec<T>& v) : obj_(&v), count_(v.size()), at_(&print_at<T>) {}  // NOLINT
  Interp(std::string_view hole, const Interp& value) : Interp(value) { name(hole); }

#ifndef NDEBUG
  std::string_view hole() const { return hole_; }
#endif
  bool is_sequence() const { return at_ != nullptr; }
  size_t count() const { return count_; }
  void print(TokenBuffer& out) const { one_(obj_, out); }
  void print_at(size_t i, TokenBuffer& out) const { at_(obj_, i, out); }
  // The value, or every element of a sequence in turn: a hole outside any
  // repetition.
  void print_all(TokenBuffer& out) const {
    if (!is_sequence()) {
      print(out);
      return;
    }
    for (size_t i = 0; i < count_; ++i) print_at(i, out);
  }

 private:
  template <class T>
  static void print_one(const void* p, TokenBuffer& out) {
    to_tokens(*static_cast<const T*>(p), out);
  }
  template <class T>
  static void print_at(const void* p, size_t i, TokenBuffer& out) {
    to_tokens((*static_cast<const Vec<T>*>(p))[i], out);
  }

#ifndef NDEBUG
  void name(std::string_view hole) { hole_ = hole; }
  std::string_view hole_;
#else
  void name(std::string_view) {}
#endif
  const void* obj_;
  size_t count_ = 0;
  void (*one_)(const void*, TokenBuffer&) = nullptr;
  void (*at_)(const void*, size_t, TokenBuffer&) = nullptr;
};

class Template {
 public:
  // `source` must lex and be well formed; a malformed template is a
  // programming error caught by the tests (it aborts in debug builds and
  // expands to nothing otherwise).
  explicit Template(std::string_view source);

  void expand(TokenBuffer& out, std::initializer_list<Interp> args = {}) const;
  void expand_spanned(TokenBuffer& out, Span span, std::initializer_list<Interp> args = {}) const;
  // The same with values a caller has put together: `count` of them.
  void expand_spanned(TokenBuffer& out, Span span, const Interp* args, size_t count) const {
    run(out, span, args, count);
  }
  TokenBuffer operator()(std::initializer_list<Interp> args = {}) const {
    TokenBuffer out;
    expand(out, args);
    return out;
  }

  size_t hole_count() const { return hole_names_.size(); }
  const Vec<std::string>& hole_names() const { return hole_names_; }

 private:
  // One piece of the template: a run of its own tokens, a hole, or the ends
  // of a repetition.
  enum class Op : uint8_t { Tokens, Hole, RepeatBegin, RepeatEnd };
  struct Step {
    Op op;
    uint32_t first = 0;  // Tokens: leaves [first, last); Hole: hole number;
    uint32_t last = 0;   // RepeatBegin: index of its RepeatEnd;
                         // RepeatEnd: index of its RepeatBegin
    uint32_t bytes = 0;  // Tokens: the run's call-site encoding in encoded_
    uint32_t bytes_len = 0;
    uint32_t spans = 0;  // Tokens: its span offsets in span_at_, from here
    uint32_t span_count = 0;
    uint32_t text = 0;       // Tokens: the same run with its text runs marked,
    uint32_t text_len = 0;   // in text_
    int32_t separator = -1;  // RepeatEnd: a leaf index, or -1
  };
  // A template token: a leaf tree, or a group's open or close.
  struct Leaf {
    enum class Kind : uint8_t { Tree, Open, Close } kind;
    TokenTree tree;  // Tree: the token; Open: its delimiter
  };

  void compile(const TokenStream& tokens, bool& ok);
  void add_leaf(Leaf leaf);
  static void write_leaf(const Leaf& leaf, Span span, TokenBuffer& out);
  void run(TokenBuffer& out, Span span, const Interp* args, size_t nargs) const;
#ifndef NDEBUG
  bool holes_match(const Interp* args, size_t nargs) const;
#endif
  std::string_view run_bytes(const Step& step) const {
    return std::string_view(encoded_.data() + step.bytes, step.bytes_len);
  }
  std::string_view text_bytes(const Step& step) const {
    return std::string_view(text_.data() + step.text, step.text_len);
  }

  Vec<Leaf> leaves_;
  Vec<Step> steps_;
  bool has_repetition_ = false;  // else call-site runs take a flat loop
  std::string encoded_;          // every Tokens run, encoded with the call-site span
  // Every Tokens run as a call-site expansion writes it: its runs of whole
  // trees as TEXT records (core/wire.h), so a host makes each with one call.
  std::string text_;
  // Where each run's records hold their span byte, relative to the run: an
  // `expand_spanned` copies the run and writes its span there.
  Vec<uint32_t> span_at_;
  Vec<std::string> hole_names_;
};

// An identifier from text that may start with "r#" (then raw).
inline TokenTree ident(std::string_view text, Span span = Span::call_site()) {
  return TokenTree::ident_maybe_raw(text, span);
}

}  // namespace zarnel
