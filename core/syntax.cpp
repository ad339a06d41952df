#include "core/syntax.h"

#include "core/syntax_parser.h"

#include "core/limits.h"
#include "core/literal.h"
#include "core/opt.h"
#include "core/vec.h"

namespace zarnel::syntax {

using namespace internal;

// ---------------------------------------------------------------------------
// Tokens and Cursor.

Span Tokens::first_span() const { return empty() ? Span::call_site() : first->span; }

Span Tokens::last_span() const { return empty() ? Span::call_site() : (last - 1)->span; }

Error Tokens::error(std::string message) const {
  return Error::spanning(first_span(), last_span(), std::move(message));
}

Error Cursor::error(std::string message) const {
  if (at_end()) {
    return Error::at(end_span_, "unexpected end of input, " + message);
  }
  return Error::at(pos_->span, std::move(message));
}

Error Cursor::error_at_next(std::string message) const {
  return Error::at(at_end() ? end_span_ : pos_->span, std::move(message));
}

Status Cursor::expect_end() const {
  if (at_end()) return ok_status();
  return Error::at(pos_->span, Message::UnexpectedToken);
}

std::string internal::quoted_punct(char c) {
  std::string s = "expected `";
  s.push_back(c);
  s.push_back('`');
  return s;
}

Result<const TokenTree*> Cursor::parse_punct(char c) {
  if (peek_punct(c)) return &next();
  return error(quoted_punct(c));
}

Result<const TokenTree*> Cursor::parse_ident() {
  if (peek_ident()) return &next();
  return error("expected identifier");
}

Result<const TokenTree*> Cursor::parse_keyword(std::string_view word) {
  if (peek_keyword(word)) return &next();
  std::string msg = "expected `";
  msg.append(word);
  msg.push_back('`');
  return error(std::move(msg));
}

namespace {

// A literal that went through a macro_rules `$x:literal` fragment arrives
// wrapped in invisible groups; read through them.
const TokenTree* unwrap_invisible(const TokenTree* t) {
  for (uint32_t depth = 0;
       t && t->is_group(Delimiter::None) && t->stream.size() == 1 && depth < kMaxDepth; ++depth) {
    t = &t->stream[0];
  }
  return t;
}

// `"..."` with nothing in it that needs a closer look: no escape, no quote,
// no carriage return. Such a literal is a string literal, as the full check
// in is_string_literal would find; it is what nearly every message is.
bool is_plain_string_literal(const TokenTree& t) {
  if (!t.is_literal()) return false;
  std::string_view s = t.text;
  if (s.size() < 2 || s.front() != '"' || s.back() != '"') return false;
  // Three searches of the whole body: each is a library scan many bytes at
  // a time, cheaper than one loop testing every byte three ways.
  std::string_view body = s.substr(1, s.size() - 2);
  return body.find('"') == body.npos && body.find('\\') == body.npos &&
         body.find('\r') == body.npos;
}

}  // namespace

Result<const TokenTree*> Cursor::parse_str_literal() {
  const TokenTree* t = unwrap_invisible(peek());
  if (t && (is_plain_string_literal(*t) || is_string_literal(*t))) {
    next();
    return t;
  }
  return error(Message::ExpectedStringLiteral);
}

Result<Cursor> Cursor::parse_group(Delimiter d) {
  if (auto* t = peek(); t && t->is_group(d)) {
    next();
    return Cursor(t->stream.begin(), t->stream.end(), t->close);
  }
  switch (d) {
    case Delimiter::Parenthesis: return error("expected `(`");
    case Delimiter::Brace: return error("expected `{`");
    case Delimiter::Bracket: return error("expected `[`");
    case Delimiter::None: break;
  }
  return error("expected invisible group");
}

Result<const TokenTree*> Cursor::parse_tree() {
  if (!at_end()) return &next();
  return error("expected token");
}

// ---------------------------------------------------------------------------
// Token helpers.

namespace {

// Whether `w` is `word`: the lengths, then the bytes one by one in a loop of
// fixed count that the compiler unrolls, with no call to a library compare.
template <size_t N>
bool is(std::string_view w, const char (&word)[N]) {
  if (w.size() != N - 1) return false;
  for (size_t i = 0; i + 1 < N; ++i) {
    if (w[i] != word[i]) return false;
  }
  return true;
}

// Keywords that can never be an identifier in any edition (see
// edition_keyword for the rest); raw identifiers always can. Called for
// nearly every identifier a type or name starts with, so it sorts by first
// letter: a name is then compared with a few words at most, and most of
// those differ in length.
bool is_reserved(const TokenTree& t) {
  if (!t.is_ident() || t.raw || t.text.empty()) return false;
  std::string_view w = t.text;
  switch (w[0]) {
    case 'a': return is(w, "as") || is(w, "abstract");
    case 'b': return is(w, "box") || is(w, "break") || is(w, "become");
    case 'c': return is(w, "const") || is(w, "continue");
    case 'd': return is(w, "do");
    case 'e': return is(w, "else") || is(w, "enum") || is(w, "extern");
    case 'f': return is(w, "fn") || is(w, "for") || is(w, "false") || is(w, "final");
    case 'i': return is(w, "if") || is(w, "in") || is(w, "impl");
    case 'l': return is(w, "let") || is(w, "loop");
    case 'm':
      return is(w, "mod") || is(w, "mut") || is(w, "move") || is(w, "macro") || is(w, "match");
    case 'o': return is(w, "override");
    case 'p': return is(w, "pub") || is(w, "priv");
    case 'r': return is(w, "ref") || is(w, "return");
    case 's': return is(w, "static") || is(w, "struct");
    case 't': return is(w, "true") || is(w, "type") || is(w, "trait") || is(w, "typeof");
    case 'u': return is(w, "use") || is(w, "unsafe") || is(w, "unsized");
    case 'v': return is(w, "virtual");
    case 'w': return is(w, "where") || is(w, "while");
    case 'y': return is(w, "yield");
    default: return false;
  }
}

// The words later editions made keywords: `async`, `await`, `dyn` and `try`
// from 2018, `gen` from 2024. Tokens of unknown edition (a compiler's, read
// by their own edition already) take all five as names.
bool edition_keyword(const TokenTree& t, Edition edition) {
  if (!t.is_ident() || t.raw) return false;
  const std::string_view w = t.text;
  return is(w, "async") || is(w, "await") || is(w, "dyn") || is(w, "try") ||
         (is(w, "gen") && has_gen_keyword(edition));
}

// A keyword of `edition`, never an identifier there. Inline, so that
// tokens of unknown edition pay one comparison for the later words.
[[gnu::always_inline]] inline bool is_reserved(const TokenTree& t, Edition edition) {
  return is_reserved(t) || (has_2018_keywords(edition) && edition_keyword(t, edition));
}

// Keywords that may start or continue a path but not name a thing.
bool is_path_keyword(const TokenTree& t) {
  return t.is_ident() && !t.raw &&
         (is(t.text, "self") || is(t.text, "Self") || is(t.text, "super") || is(t.text, "crate"));
}

bool is_underscore(const TokenTree& t) {
  return (t.is_ident() && !t.raw && is(t.text, "_")) || t.is_punct('_');
}

}  // namespace

bool internal::is_segment_ident(const TokenTree* t, Edition edition) {
  return t && t->is_ident() && !is_reserved(*t, edition) && !is_underscore(*t);
}

bool is_name_ident(const TokenTree* t, Edition edition) {
  return is_segment_ident(t, edition) && !is_path_keyword(*t);
}

namespace {

bool peek_arrow(const Cursor& c) {
  auto* a = c.peek();
  return a && a->is_punct('-') && a->spacing == Spacing::Joint && c.peek_punct('>', 1);
}

bool peek_ellipsis(const Cursor& c) {
  return c.peek_punct('.') && c.peek_punct('.', 1) && c.peek_punct('.', 2);
}

bool is_bool(const TokenTree* t) {
  return t && t->is_ident() && !t->raw && (is(t->text, "true") || is(t->text, "false"));
}

// A const generic argument or const default that is not a type path: a
// literal, a negated literal or a block. Returns how many trees it takes.
size_t const_arg_length(const Cursor& c) {
  auto* t = c.peek();
  if (!t) return 0;
  if (t->is_literal() || is_bool(t) || t->is_group(Delimiter::Brace)) return 1;
  if (t->is_punct('-')) {
    auto* u = c.peek(1);
    if (u && (u->is_literal() || is_bool(u))) return 2;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Attributes and visibility.

// `a`, `a::b`, `::a::b`: any identifiers, keywords included.
Status parse_simple_path(Cursor& c) {
  if (peek_path_sep(c)) {
    c.next();
    c.next();
  }
  for (;;) {
    auto id = c.parse_ident();
    if (!id) return id.take_error();
    if (!peek_path_sep(c)) return ok_status();
    c.next();
    c.next();
  }
}

Status parse_attribute(Cursor& c, Attribute& a) {
  const TokenTree* start = c.position();
  const TokenTree& hash = c.next();
  if (c.peek_punct('!')) {
    const TokenTree& bang = c.next();
    Span end = c.peek_group(Delimiter::Bracket) ? c.peek()->span : bang.span;
    return Error::spanning(hash.span, end,
                           "inner attributes are not allowed here; use an "
                           "outer attribute `#[...]`");
  }
  auto inner_r = c.parse_group(Delimiter::Bracket);
  if (!inner_r) return inner_r.take_error();
  Cursor inner = *inner_r;
  a.tokens = c.since(start);
  // `#[$m]` with `$m:meta` arrives as one invisible group inside the
  // brackets: read its contents as the attribute.
  if (const TokenTree* only = inner.peek();
      only && only->is_group(Delimiter::None) && !inner.peek(1)) {
    inner = inside(*only);
  }

  const TokenTree* path_start = inner.position();
  ZARNEL_TRY(parse_simple_path(inner));
  a.path = inner.since(path_start);
  if (inner.at_end()) {
    a.style = Attribute::Style::Path;
    return ok_status();
  }
  const TokenTree* t = inner.peek();
  if (t->is_group(Delimiter::Parenthesis) || t->is_group(Delimiter::Bracket) ||
      t->is_group(Delimiter::Brace)) {
    inner.next();
    a.style = Attribute::Style::List;
    a.list = t;
    if (!inner.at_end()) {
      return inner.error(Message::UnexpectedTokenInAttribute);
    }
    return ok_status();
  }
  if (t->is_punct('=')) {
    inner.next();
    a.style = Attribute::Style::NameValue;
    a.eq = t;
    if (inner.at_end()) return inner.error("expected a value after `=`");
    a.value = inner.rest();
    return ok_status();
  }
  return inner.error(Message::UnexpectedTokenInAttribute);
}

// Whether a parenthesis group after `pub` is a restriction rather than the
// start of a tuple type (`pub (A, B)` in a tuple struct).
bool is_restriction(const TokenTree& group) {
  const TokenStream& s = group.stream;
  if (s.empty()) return false;
  const TokenTree& first = s[0];
  if (first.is_keyword("in")) return true;
  return s.size() == 1 &&
         (first.is_keyword("crate") || first.is_keyword("self") || first.is_keyword("super"));
}

// `$vis:vis` arrives as an invisible group, empty for an inherited
// visibility; any other invisible group (a `$t:ty`, say) is not one. The
// compiler checked the capture, so its shape is all that is looked at.
bool is_visibility_group(const TokenTree& g) {
  if (!g.is_group(Delimiter::None)) return false;
  const TokenStream& s = g.stream;
  if (s.empty()) return true;
  if (!s[0].is_keyword("pub")) return false;
  return s.size() == 1 ||
         (s.size() == 2 && s[1].is_group(Delimiter::Parenthesis) && is_restriction(s[1]));
}

}  // namespace

Error internal::too_deep(const Cursor& c, const char* what) {
  std::string msg = what;
  msg += " nested deeper than ";
  msg += std::to_string(kMaxDepth);
  msg += " levels";
  return c.error_at_next(std::move(msg));
}

Status internal::parse_attributes(Cursor& c, Vec<Attribute>& out) {
  // Count them first, so a run of doc comments and attributes costs one
  // allocation however long it is.
  size_t n = 0;
  while (c.peek_punct('#', 2 * n) && c.peek_group(Delimiter::Bracket, 2 * n + 1)) {
    ++n;
  }
  if (n != 0) out.reserve(out.size() + n);
  while (c.peek_punct('#')) {
    Attribute& a = out.emplace_back();
    ZARNEL_TRY(parse_attribute(c, a));
  }
  return ok_status();
}

// Attributes that are kept only as a token range (generic parameters,
// function pointer parameters).
Status internal::skip_attributes(Cursor& c) {
  while (c.peek_punct('#')) {
    Attribute a;
    ZARNEL_TRY(parse_attribute(c, a));
  }
  return ok_status();
}

Result<Tokens> internal::parse_visibility(Cursor& c) {
  const TokenTree* start = c.position();
  if (const TokenTree* g = c.peek(); g && is_visibility_group(*g)) {
    c.next();
    return c.since(start);
  }
  if (!c.peek_keyword("pub")) return c.since(start);
  c.next();
  if (auto* g = c.peek(); g && g->is_group(Delimiter::Parenthesis) && is_restriction(*g)) {
    c.next();
    Cursor inner = inside(*g);
    if (inner.peek_keyword("in")) {
      inner.next();
      if (inner.at_end()) return inner.error("expected a path after `in`");
      ZARNEL_TRY(parse_simple_path(inner));
      ZARNEL_TRY(inner.expect_end());
    }
  }
  return c.since(start);
}

// ---------------------------------------------------------------------------
// Types and paths (bounds, generics and declarations: core/syntax_decl.cpp).

namespace internal {

const Type* Parser::type(Cursor& c, uint32_t depth, bool allow_plus) {
  if (depth > kMaxDepth) {
    fail_deep(c, "type");
    return nullptr;
  }
  if (c.at_end()) {
    fail(c, "expected type");
    return nullptr;
  }
  const TokenTree* start = c.position();
  Type& ty = arena_.make();
  if (!type_body(c, depth, allow_plus, ty)) return nullptr;
  ty.tokens = c.since(start);
  return &ty;
}

bool Parser::type_body(Cursor& c, uint32_t depth, bool allow_plus, Type& ty) {
  const TokenTree& t = *c.peek();
  switch (t.kind) {
    case TokenKind::Group:
      switch (t.delimiter) {
        case Delimiter::Parenthesis: return paren_or_tuple(c, depth, allow_plus, ty);
        case Delimiter::Bracket: return slice_or_array(c, depth, ty);
        case Delimiter::None: return invisible(c, depth, ty);
        case Delimiter::Brace: break;
      }
      break;
    case TokenKind::Punct:
      switch (t.ch) {
        case '&': return reference(c, depth, allow_plus, ty);
        case '*': return pointer(c, depth, allow_plus, ty);
        case '!':
          c.next();
          ty.kind = Type::Kind::Never;
          return true;
        case '<': return qualified(c, depth, ty);
        case '_':
          c.next();
          ty.kind = Type::Kind::Infer;
          return true;
        case ':':
          if (peek_path_sep(c)) return path_type(c, depth, allow_plus, ty);
          break;
        default: break;
      }
      break;
    case TokenKind::Ident: {
      if (is_underscore(t)) {
        c.next();
        ty.kind = Type::Kind::Infer;
        return true;
      }
      // Most types are paths; the keywords that start the other forms are
      // all reserved, so one check sends a name on its way: all but `dyn`
      // before 2018, a keyword there only where a bound follows.
      if (!is_reserved(t, edition_)) {
        if (t.text.data()[0] != 'd' || !weak_dyn_object(c)) {
          return path_type(c, depth, allow_plus, ty);
        }
        c.next();
        return trait_object(c, depth, allow_plus, ty, Type::Kind::TraitObject);
      }
      const std::string_view w = t.text;
      // `dyn ::a::Trait` is a trait object whose path starts with `::`:
      // since the 2018 edition `dyn` is a keyword and never a path segment.
      if (is(w, "dyn")) {
        c.next();
        return trait_object(c, depth, allow_plus, ty, Type::Kind::TraitObject);
      }
      if (is(w, "impl")) {
        c.next();
        return trait_object(c, depth, allow_plus, ty, Type::Kind::ImplTrait);
      }
      if (is(w, "fn") || is(w, "unsafe") || is(w, "extern")) {
        return bare_fn(c, depth, ty);
      }
      if (is(w, "for")) return for_type(c, depth, allow_plus, ty);
      break;
    }
    case TokenKind::Literal: break;
  }
  return fail(c, "expected type");
}

// Whether the next token is a `dyn` that, where it is no keyword (before
// 2018), starts a trait object rather than naming a type `dyn`: as in the
// compiler, when a bound follows (`dyn Trait`, `dyn 'a`, `dyn ?Sized`,
// `dyn (Trait)`, `dyn for<'a> F`, a macro's path), but not `::` (or `<`,
// which starts no bound): `dyn::a` is a path. Tokens of unknown edition
// take `dyn ::a::Trait` as 2018 and later do: a trait object.
bool Parser::weak_dyn_object(const Cursor& c) const {
  if (!c.peek_keyword("dyn")) return false;
  Cursor after = c;
  after.next();
  return starts_bound(after) && (edition_ == Edition::Any || !peek_path_sep(after));
}

bool Parser::reference(Cursor& c, uint32_t depth, bool allow_plus, Type& ty) {
  c.next();  // &
  ty.kind = Type::Kind::Reference;
  if (peek_lifetime(c)) {
    c.next();
    ty.lifetime = &c.next();
  }
  if (c.peek_keyword("mut")) c.next();
  ty.elem = type(c, depth + 1, false);
  if (!ty.elem) return false;
  // `&A + B` could mean `&(A + B)` or `(&A) + B`; Rust rejects both.
  if (allow_plus && c.peek_punct('+')) {
    return fail_at_next(c, "ambiguous `+` in a type: use parentheses, as in `&(A + B)`");
  }
  return true;
}

bool Parser::pointer(Cursor& c, uint32_t depth, bool allow_plus, Type& ty) {
  c.next();  // *
  ty.kind = Type::Kind::Ptr;
  if (!c.peek_keyword("const") && !c.peek_keyword("mut")) {
    return fail(c, "expected `mut` or `const` in raw pointer type");
  }
  c.next();
  ty.elem = type(c, depth + 1, false);
  if (!ty.elem) return false;
  if (allow_plus && c.peek_punct('+')) {
    return fail_at_next(c, "ambiguous `+` in a type: use parentheses, as in `*const (A + B)`");
  }
  return true;
}

bool Parser::paren_or_tuple(Cursor& c, uint32_t depth, bool allow_plus, Type& ty) {
  Cursor inner = inside(c.next());
  ty.kind = Type::Kind::Tuple;
  if (inner.at_end()) return true;
  const Type* first = type(inner, depth + 1, true);
  if (!first) return false;
  if (inner.at_end()) {
    ty.kind = Type::Kind::Paren;
    ty.elem = first;
    // `(Trait) + Send`: a parenthesised trait is the first bound of a bare
    // trait object.
    if (allow_plus && c.peek_punct('+') && first->is_path() && !first->qself) {
      ty.kind = Type::Kind::TraitObject;
      ty.elem = nullptr;
      c.next();
      size_t count = 0;
      return bounds(c, depth + 1, true, count);
    }
    return true;
  }
  if (!inner.peek_punct(',')) return fail(inner, "expected `,` or `)`");
  inner.next();
  while (!inner.at_end()) {
    if (!type(inner, depth + 1, true)) return false;
    if (inner.at_end()) break;
    if (!inner.peek_punct(',')) return fail(inner, "expected `,` or `)`");
    inner.next();
  }
  return true;
}

bool Parser::slice_or_array(Cursor& c, uint32_t depth, Type& ty) {
  Cursor inner = inside(c.next());
  ty.elem = type(inner, depth + 1, true);
  if (!ty.elem) return false;
  if (inner.at_end()) {
    ty.kind = Type::Kind::Slice;
    return true;
  }
  if (!inner.peek_punct(';')) return fail(inner, "expected `;` or `]`");
  inner.next();
  // The length is an expression: whatever follows, up to the bracket.
  if (inner.at_end()) return fail(inner, "expected array length");
  ty.kind = Type::Kind::Array;
  return true;
}

bool Parser::invisible(Cursor& c, uint32_t depth, Type& ty) {
  Cursor inner = inside(c.next());
  ty.kind = Type::Kind::Group;
  ty.elem = type(inner, depth + 1, true);
  if (!ty.elem) return false;
  if (!inner.at_end()) return fail_at_next(inner, "unexpected token");
  return true;
}

bool Parser::qualified(Cursor& c, uint32_t depth, Type& ty) {
  const TokenTree* start = c.position();
  c.next();  // <
  ty.kind = Type::Kind::Path;
  ty.qself = type(c, depth + 1, true);
  if (!ty.qself) return false;
  if (c.peek_keyword("as")) {
    c.next();
    if (!path(c, depth, &ty.path)) return false;
  }
  if (!c.peek_punct('>')) {
    return fail(c, ty.path.segments.empty() ? "expected `as` or `>`" : "expected `>`");
  }
  c.next();
  if (!peek_path_sep(c)) return fail(c, "expected `::`");
  c.next();
  c.next();
  if (!segments(c, depth, &ty.path)) return false;
  ty.path.tokens = c.since(start);
  return true;
}

bool Parser::path_type(Cursor& c, uint32_t depth, bool allow_plus, Type& ty) {
  ty.kind = Type::Kind::Path;
  if (!path(c, depth, &ty.path)) return false;
  if (c.peek_punct('!')) {
    bool plain = true;
    for (const PathSegment& s : ty.path.segments) {
      plain &= s.args_kind == PathSegment::Args::None;
    }
    if (plain) {
      c.next();
      auto* g = c.peek();
      if (!g || !(g->is_group(Delimiter::Parenthesis) || g->is_group(Delimiter::Bracket) ||
                  g->is_group(Delimiter::Brace))) {
        return fail(c, "expected `(`, `[` or `{` after `!`");
      }
      c.next();
      ty.kind = Type::Kind::Macro;
      return true;
    }
  }
  if (allow_plus && c.peek_punct('+')) {
    // A bare trait object: `Trait + Send`.
    ty.kind = Type::Kind::TraitObject;
    c.next();
    size_t count = 0;
    return bounds(c, depth + 1, true, count);
  }
  return true;
}

// A binder starts either a function pointer or a bare trait object: look
// past it to see which.
bool Parser::for_type(Cursor& c, uint32_t depth, bool allow_plus, Type& ty) {
  Cursor fork = c;
  fork.next();
  if (!binder(fork, depth + 1)) return false;
  if (fork.peek_keyword("fn") || fork.peek_keyword("unsafe") || fork.peek_keyword("extern")) {
    return bare_fn(c, depth, ty);
  }
  return trait_object(c, depth, allow_plus, ty, Type::Kind::TraitObject);
}

bool Parser::trait_object(Cursor& c, uint32_t depth, bool allow_plus, Type& ty, Type::Kind kind) {
  ty.kind = kind;
  size_t count = 0;
  if (!bounds(c, depth + 1, allow_plus, count)) return false;
  if (count == 0) {
    return fail(c, kind == Type::Kind::ImplTrait ? "expected at least one bound after `impl`"
                                                 : "expected at least one bound after `dyn`");
  }
  return true;
}

bool Parser::bare_fn(Cursor& c, uint32_t depth, Type& ty) {
  ty.kind = Type::Kind::BareFn;
  if (c.peek_keyword("for")) {
    c.next();
    if (!binder(c, depth + 1)) return false;
  }
  if (c.peek_keyword("unsafe")) c.next();
  if (c.peek_keyword("extern")) {
    c.next();
    if (auto* t = c.peek(); t && t->is_literal()) {
      if (!is_string_literal(*t)) return fail(c, Message::ExpectedStringLiteral);
      c.next();
    }
  }
  if (!c.peek_keyword("fn")) return fail(c, "expected `fn`");
  c.next();
  if (!c.peek_group(Delimiter::Parenthesis)) return fail(c, "expected `(`");
  if (!fn_params(c, depth)) return false;
  if (peek_arrow(c)) {
    c.next();
    c.next();
    if (!type(c, depth + 1, false)) return false;
  }
  return true;
}

bool Parser::fn_params(Cursor& c, uint32_t depth) {
  Cursor inner = inside(c.next());
  while (!inner.at_end()) {
    if (!skip_attrs(inner)) return false;
    // An optional name: `a: A` or `_: A`, never the start of `a::B`.
    if ((inner.peek_ident() || inner.peek_punct('_')) && inner.peek_punct(':', 1) &&
        !peek_path_sep(inner, 1)) {
      inner.next();
      inner.next();
    }
    if (peek_ellipsis(inner)) {
      inner.next();
      inner.next();
      inner.next();
      if (inner.peek_punct(',')) inner.next();
      if (!inner.at_end()) {
        return fail_at_next(inner, "`...` must be the last parameter");
      }
      return true;
    }
    if (!type(inner, depth + 1, true)) return false;
    if (inner.at_end()) break;
    if (!inner.peek_punct(',')) return fail(inner, "expected `,` or `)`");
    inner.next();
  }
  return true;
}

bool Parser::path(Cursor& c, uint32_t depth, Path* out) {
  const TokenTree* start = c.position();
  if (peek_path_sep(c)) {
    c.next();
    c.next();
    if (out) out->leading_colon = true;
  }
  if (!segments(c, depth, out)) return false;
  if (out) out->tokens = c.since(start);
  return true;
}

bool Parser::segments(Cursor& c, uint32_t depth, Path* out) {
  for (;;) {
    if (!segment(c, depth, out)) return false;
    if (!peek_path_sep(c)) return true;
    c.next();
    c.next();
  }
}

bool Parser::segment(Cursor& c, uint32_t depth, Path* out) {
  const TokenTree* start = c.position();
  const TokenTree* id = c.peek();
  if (!is_segment_ident(id, edition_)) return fail(c, "expected identifier");
  c.next();
  // Nested parses fill their own nodes, never `out->segments`, so `seg`
  // stays valid across them.
  PathSegment* seg = out ? &arena_.segments.append(out->segments) : nullptr;
  if (seg) seg->ident = id;
  Slice<GenericArgument>* args = seg ? &seg->args : nullptr;
  if (c.peek_punct('<')) {
    if (seg) seg->args_kind = PathSegment::Args::Angle;
    if (!angle_args(c, depth, args)) return false;
  } else if (peek_path_sep(c) && c.peek_punct('<', 2)) {
    // The turbofish form `a::<T>`, also accepted in types.
    c.next();
    c.next();
    if (seg) seg->args_kind = PathSegment::Args::Angle;
    if (!angle_args(c, depth, args)) return false;
  } else if (c.peek_group(Delimiter::Parenthesis)) {
    if (seg) seg->args_kind = PathSegment::Args::Paren;
    if (!paren_args(c, depth)) return false;
  }
  if (seg) seg->tokens = c.since(start);
  return true;
}

bool Parser::angle_args(Cursor& c, uint32_t depth, Slice<GenericArgument>* out) {
  c.next();  // <
  for (;;) {
    // Every `>` closes one level: `Vec<Vec<T>>` ends with two of them.
    if (c.peek_punct('>')) {
      c.next();
      return true;
    }
    if (c.at_end()) return fail(c, "expected `>`");
    if (!generic_arg(c, depth, out)) return false;
    if (c.peek_punct(',')) {
      c.next();
      continue;
    }
    if (c.peek_punct('>')) {
      c.next();
      return true;
    }
    return fail(c, "expected `,` or `>`");
  }
}

bool Parser::generic_arg(Cursor& c, uint32_t depth, Slice<GenericArgument>* out) {
  using Kind = GenericArgument::Kind;
  const TokenTree* start = c.position();
  GenericArgument arg;
  if (peek_lifetime(c)) {
    c.next();
    arg.kind = Kind::Lifetime;
    arg.lifetime = &c.next();
  } else if (size_t n = const_arg_length(c)) {
    for (size_t i = 0; i < n; ++i) c.next();
    arg.kind = Kind::Const;
  } else {
    const Type* t = type(c, depth + 1, true);
    if (!t) return false;
    arg.kind = Kind::Type;
    arg.type = t;
    // `Item = T`, `N = 3`, `Item: Bound`: a one-segment path followed by
    // `=` or `:` names an associated item rather than a type argument.
    bool assoc_name = t->kind == Type::Kind::Path && !t->qself && !t->path.leading_colon &&
                      t->path.segments.size() == 1 &&
                      t->path.segments[0].args_kind != PathSegment::Args::Paren;
    if (assoc_name && c.peek_punct('=')) {
      c.next();
      if (size_t n = const_arg_length(c)) {
        for (size_t i = 0; i < n; ++i) c.next();
        arg.kind = Kind::AssocConst;
        arg.type = nullptr;
      } else {
        arg.kind = Kind::AssocType;
        arg.type = type(c, depth + 1, true);
        if (!arg.type) return false;
      }
    } else if (assoc_name && peek_colon(c)) {
      c.next();
      size_t count = 0;
      if (!bounds(c, depth + 1, true, count)) return false;
      arg.kind = Kind::Constraint;
      arg.type = nullptr;
    }
  }
  arg.tokens = c.since(start);
  if (out) arena_.arguments.append(*out) = arg;
  return true;
}

bool Parser::paren_args(Cursor& c, uint32_t depth) {
  Cursor inner = inside(c.next());
  while (!inner.at_end()) {
    if (!type(inner, depth + 1, true)) return false;
    if (inner.at_end()) break;
    if (!inner.peek_punct(',')) return fail(inner, "expected `,` or `)`");
    inner.next();
  }
  if (peek_arrow(c)) {
    c.next();
    c.next();
    // `Fn() -> A + Send` is `(Fn() -> A) + Send`.
    if (!type(c, depth + 1, false)) return false;
  }
  return true;
}

}  // namespace internal

// ---------------------------------------------------------------------------
// Attribute methods.

bool Attribute::path_is(std::string_view name) const {
  return path.size() == 1 && path.first->is_keyword(name);
}

const TokenTree* Attribute::path_ident() const {
  return path.size() == 1 && path.first->is_ident() ? path.first : nullptr;
}

Status Attribute::require_path_only() const {
  switch (style) {
    case Style::Path: return ok_status();
    case Style::List: return Error::at(list->open, Message::UnexpectedTokenInAttribute);
    case Style::NameValue: return Error::at(eq->span, Message::UnexpectedTokenInAttribute);
  }
  return ok_status();
}

Result<Cursor> Attribute::args() const {
  switch (style) {
    case Style::List: return inside(*list);
    case Style::Path: return path.error(Message::ExpectedArguments);
    case Style::NameValue: break;
  }
  return Error::at(eq->span, Message::ExpectedParentheses);
}

// ---------------------------------------------------------------------------
// The type arena.

Type& TypeArena::make() {
  size_t i = size_++;
  if (i < kInline) return inline_[i];
  i -= kInline;
  if (i % kChunk == 0) chunks_.push_back(Box<Type[]>(new Type[kChunk]()));
  return chunks_.back()[i % kChunk];
}

const Type& TypeArena::operator[](size_t i) const {
  if (i < kInline) return inline_[i];
  i -= kInline;
  return chunks_[i / kChunk][i % kChunk];
}

// ---------------------------------------------------------------------------
// Paths and generics.

const TokenTree* Path::get_ident() const {
  if (leading_colon || segments.size() != 1) return nullptr;
  const PathSegment& s = segments[0];
  return s.args_kind == PathSegment::Args::None ? s.ident : nullptr;
}

bool Generics::has_type_param() const {
  for (const GenericParam& p : params) {
    if (p.kind == GenericParam::Kind::Type) return true;
  }
  return false;
}

void Generics::where_predicates_with_comma(TokenStream& out) const {
  if (!where_clause || where_clause->predicates.empty()) return;
  for (const WherePredicate& p : where_clause->predicates) {
    p.tokens.to_tokens(out);
    if (p.comma) out.push(*p.comma);
  }
  if (!where_clause->predicates.back().comma) {
    out.push(TokenTree::punct(',', Spacing::Alone, Span::call_site()));
  }
}

// ---------------------------------------------------------------------------
// Entry points.

Result<Box<Declaration>> parse_declaration(TokenStream input, Edition edition) {
  // Default-initialised, not value-initialised: the arena's inline storage
  // is not zero-filled first.
  Box<Declaration> decl(new Declaration);
  Declaration& d = *decl;
  // Moving keeps the storage, so every node may point into it.
  d.input = std::move(input);
  d.tokens = Tokens{d.input.begin(), d.input.end()};
  Cursor c(d.input);
  Parser p(d.types, edition);
  if (!p.declaration(c, d)) return p.take_error();
  return Result<Box<Declaration>>(std::move(decl));
}

Result<const Type*> parse_type(const TokenStream& input, TypeArena& arena, Edition edition) {
  Cursor c(input);
  Parser p(arena, edition);
  const Type* t = p.type(c, 1, true);
  if (!t) return p.take_error();
  ZARNEL_TRY(c.expect_end());
  return t;
}

}  // namespace zarnel::syntax
