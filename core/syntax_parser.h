// The declaration parser's own parts, shared by the two files it is
// written in: core/syntax.cpp (tokens, attributes, types and paths) and
// core/syntax_decl.cpp (bounds, generics, fields, variants, declarations).
// Two files rather than one so that neither is the longest compile of the
// engine's build. Not part of the syntax tree's interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/opt.h"
#include "core/syntax.h"
#include "core/vec.h"

namespace zarnel::syntax::internal {

// A nested cursor over a group's contents, ending at its closing delimiter.
inline Cursor inside(const TokenTree& group) {
  return Cursor(group.stream.begin(), group.stream.end(), group.close);
}

inline bool peek_path_sep(const Cursor& c, size_t n = 0) {
  auto* a = c.peek(n);
  return a && a->is_punct(':') && a->spacing == Spacing::Joint && c.peek_punct(':', n + 1);
}

// A single `:`, not the start of `::`.
inline bool peek_colon(const Cursor& c) { return c.peek_punct(':') && !peek_path_sep(c); }

inline bool peek_lifetime(const Cursor& c, size_t n = 0) {
  return c.peek_punct('\'', n) && c.peek_ident(n + 1);
}

// Counts the top-level commas of a stream: a capacity hint for lists.
inline size_t count_commas(const TokenTree& group) {
  size_t n = 0;
  for (const TokenTree& t : group.stream) n += t.is_punct(',') ? 1 : 0;
  return n;
}

// An identifier usable as a path segment in `edition`.
bool is_segment_ident(const TokenTree* t, Edition edition);
std::string quoted_punct(char c);
Error too_deep(const Cursor& c, const char* what);
Status parse_attributes(Cursor& c, Vec<Attribute>& out);
Status skip_attributes(Cursor& c);
Result<Tokens> parse_visibility(Cursor& c);

// The parser proper. Its recursive functions return false (or null) on
// failure and leave the one error in `error_`: no error value travels up
// through the recursion, so each level's frame holds a few pointers. The
// depth limit bounds the number of levels; this bounds their size.
class Parser {
 public:
  Parser(TypeArena& arena, Edition edition) : arena_(arena), edition_(edition) {}

  Error take_error() { return std::move(*error_); }

  const Type* type(Cursor& c, uint32_t depth, bool allow_plus);
  bool declaration(Cursor& c, Declaration& d);

 private:
  // Failures: record the error and return false. Kept out of line so that
  // the message strings live in their frames, not in the recursive ones.
  [[gnu::noinline]] bool fail(const Cursor& c, const char* message) {
    error_ = c.error(message);
    return false;
  }
  [[gnu::noinline]] bool fail(const Cursor& c, Message message) {
    error_ = c.error(message);
    return false;
  }
  [[gnu::noinline]] bool fail_at_next(const Cursor& c, const char* message) {
    error_ = c.error_at_next(message);
    return false;
  }
  [[gnu::noinline]] bool fail_deep(const Cursor& c, const char* what) {
    error_ = too_deep(c, what);
    return false;
  }
  [[gnu::noinline]] bool fail_expected(const Cursor& c, char ch) {
    error_ = c.error(quoted_punct(ch));
    return false;
  }
  [[gnu::noinline]] bool check(Status s) {
    if (!s) return true;
    error_ = std::move(*s);
    return false;
  }
  bool expect_punct(Cursor& c, char ch, const TokenTree** out = nullptr) {
    if (!c.peek_punct(ch)) return fail_expected(c, ch);
    const TokenTree& t = c.next();
    if (out) *out = &t;
    return true;
  }
  // Most fields, variants and parameters have no attributes: without a `#`
  // there is nothing to read and no status to build.
  bool attributes(Cursor& c, Vec<Attribute>& out) {
    return !c.peek_punct('#') || read_attributes(c, out);
  }
  bool skip_attrs(Cursor& c) { return !c.peek_punct('#') || read_skipped_attributes(c); }
  [[gnu::noinline]] bool read_attributes(Cursor& c, Vec<Attribute>& out) {
    return check(parse_attributes(c, out));
  }
  [[gnu::noinline]] bool read_skipped_attributes(Cursor& c) { return check(skip_attributes(c)); }
  [[gnu::noinline]] bool visibility(Cursor& c, Tokens& out) {
    // Most fields and variants have none: only `pub` or an invisible group
    // can start one, and anything else leaves the range empty.
    const TokenTree* t = c.peek();
    if (!t || !(t->is_group(Delimiter::None) || t->is_keyword("pub"))) {
      out = c.since(c.position());
      return true;
    }
    auto r = parse_visibility(c);
    if (!r) {
      error_ = r.take_error();
      return false;
    }
    out = *r;
    return true;
  }

  bool type_body(Cursor& c, uint32_t depth, bool allow_plus, Type& ty);
  bool reference(Cursor& c, uint32_t depth, bool allow_plus, Type& ty);
  bool pointer(Cursor& c, uint32_t depth, bool allow_plus, Type& ty);
  bool paren_or_tuple(Cursor& c, uint32_t depth, bool allow_plus, Type& ty);
  bool slice_or_array(Cursor& c, uint32_t depth, Type& ty);
  bool invisible(Cursor& c, uint32_t depth, Type& ty);
  bool qualified(Cursor& c, uint32_t depth, Type& ty);
  bool path_type(Cursor& c, uint32_t depth, bool allow_plus, Type& ty);
  bool for_type(Cursor& c, uint32_t depth, bool allow_plus, Type& ty);
  bool bare_fn(Cursor& c, uint32_t depth, Type& ty);
  bool fn_params(Cursor& c, uint32_t depth);
  bool trait_object(Cursor& c, uint32_t depth, bool allow_plus, Type& ty, Type::Kind kind);

  // Paths: `out` may be null when only the syntax matters.
  bool path(Cursor& c, uint32_t depth, Path* out);
  bool segments(Cursor& c, uint32_t depth, Path* out);
  bool segment(Cursor& c, uint32_t depth, Path* out);
  bool angle_args(Cursor& c, uint32_t depth, Slice<GenericArgument>* out);
  bool generic_arg(Cursor& c, uint32_t depth, Slice<GenericArgument>* out);
  bool paren_args(Cursor& c, uint32_t depth);

  bool weak_dyn_object(const Cursor& c) const;
  bool starts_bound(const Cursor& c) const;
  bool bounds(Cursor& c, uint32_t depth, bool multiple, size_t& count);
  bool bound(Cursor& c, uint32_t depth);
  void lifetime_bounds(Cursor& c);
  bool binder(Cursor& c, uint32_t depth);
  bool precise_capture(Cursor& c);

  // `<` params `>`; `out` null for binders.
  bool params(Cursor& c, uint32_t depth, Vec<GenericParam>* out, const TokenTree** lt,
              const TokenTree** gt);
  bool param(Cursor& c, uint32_t depth, GenericParam& p);
  bool where_clause(Cursor& c, Generics& g);

  bool fields(const TokenTree& group, Fields::Kind kind, Fields& f);
  bool variants(const TokenTree& group, Vec<Variant>& out);
  bool body(Cursor& c, Declaration& d);

  TypeArena& arena_;
  Edition edition_;
  Opt<Error> error_;
};

}  // namespace zarnel::syntax::internal
