// The declaration parser, second half: bounds, generic parameters, where
// clauses, fields, variants and whole declarations (core/syntax_parser.h).
#include "core/syntax_parser.h"

#include "core/limits.h"

namespace zarnel::syntax {

using namespace internal;

namespace {

// The where clause ends at the body or the `;`.
bool where_ends(const Cursor& c) {
  // None of the ending tokens is consumed here. A clause that runs out of input also counts as
  // ended, so a missing body is reported by `body` and not by the clause itself.
  return c.at_end() || c.peek_group(Delimiter::Brace) || c.peek_punct(';');
}

}  // namespace

namespace internal {

// Looks ahead without consuming, so `bounds` can tell the end of a list from a malformed bound:
// false here means stop, while a false from `bound` is an error.
bool Parser::starts_bound(const Cursor& c) const {
  const TokenTree* t = c.peek();
  if (!t) return false;
  if (peek_lifetime(c) || peek_path_sep(c)) return true;
  if (t->is_group(Delimiter::Parenthesis) || t->is_group(Delimiter::None)) {
    return true;
  }
  if (t->is_punct('?') || t->is_punct('~')) return true;
  if (!t->is_ident()) return false;
  return is_segment_ident(t, edition_) || t->is_keyword("for") || t->is_keyword("const") ||
         t->is_keyword("async") || t->is_keyword("use");
}

// `B + B + ...`, a trailing `+` allowed; with `multiple` false, one bound.
bool Parser::bounds(Cursor& c, uint32_t depth, bool multiple, size_t& count) {
  // An empty list succeeds. `count` is added to and not reset, so callers start it at zero. For `A
  // + B + = X`, two passes bring it to 2, the second `+` is consumed, and the third pass sees `=`
  // and returns true with `=` unread.
  for (;;) {
    if (!starts_bound(c)) return true;
    if (!bound(c, depth)) return false;
    ++count;
    if (!multiple || !c.peek_punct('+')) return true;
    c.next();
  }
}

bool Parser::bound(Cursor& c, uint32_t depth) {
  // A depth equal to `kMaxDepth` still passes. The check sits here because parentheses make this
  // function call itself.
  if (depth > kMaxDepth) return fail_deep(c, "bound");
  // A lifetime is two tokens, the quote and the identifier, hence two calls to `next`.
  if (peek_lifetime(c)) {
    c.next();
    c.next();
    return true;
  }
  if (c.peek_group(Delimiter::None)) {
    // A bound captured by macro_rules (`$b:path`), taken whole.
    c.next();
    return true;
  }
  if (c.peek_group(Delimiter::Parenthesis)) {
    // `c` is already past the group; the rest works on a nested cursor. `()` fails the
    // `starts_bound` test, and `(A + B)` fails the end test because only one bound is read and `+`
    // is left over.
    Cursor inner = inside(c.next());
    if (!starts_bound(inner)) return fail(inner, "expected a bound");
    if (!bound(inner, depth + 1)) return false;
    if (!inner.at_end()) return fail_at_next(inner, "unexpected token");
    return true;
  }
  // `use` without a following `<` is not taken here and falls through to the path at the end.
  if (c.peek_keyword("use") && c.peek_punct('<', 1)) {
    c.next();
    return precise_capture(c);
  }
  // The optional prefixes are read in one fixed order: `for<...>`, then `~const` or `const`, then
  // `async`, then `?`. One that appears out of turn is left for `path` to deal with.
  if (c.peek_keyword("for")) {
    c.next();
    if (!binder(c, depth + 1)) return false;
  }
  if (c.peek_punct('~')) {
    c.next();
    if (!c.peek_keyword("const")) return fail(c, "expected `const`");
    c.next();
  } else if (c.peek_keyword("const")) {
    c.next();
  }
  if (c.peek_keyword("async")) c.next();
  if (c.peek_punct('?')) c.next();
  return path(c, depth, nullptr);
}

// Cannot fail: it stops at the first token that is not a lifetime, or after a lifetime with no
// `+`. Callers catch leftovers when they look for a comma or the end of their own list. An empty
// list and a trailing `+` both pass.
void Parser::lifetime_bounds(Cursor& c) {
  while (peek_lifetime(c)) {
    c.next();
    c.next();
    if (!c.peek_punct('+')) return;
    c.next();
  }
}

bool Parser::binder(Cursor& c, uint32_t depth) {
  // `params` consumes its first token unchecked, so the `<` has to be confirmed first. The two
  // locals exist because `params` writes through both pointers; their values are dropped.
  if (!c.peek_punct('<')) return fail(c, "expected `<` after `for`");
  const TokenTree* lt = nullptr;
  const TokenTree* gt = nullptr;
  return params(c, depth, nullptr, &lt, &gt);
}

// `use<'a, T, Self>`: the captured lifetimes and type parameters.
bool Parser::precise_capture(Cursor& c) {
  c.next();  // <
  for (;;) {
    // Testing for `>` at the top of the loop accepts both `use<>` and a trailing comma. The `>`
    // seen at the bottom is left unread for this test to consume.
    if (c.peek_punct('>')) {
      c.next();
      return true;
    }
    if (peek_lifetime(c)) {
      c.next();
      c.next();
    } else if (is_segment_ident(c.peek(), edition_)) {
      c.next();
    } else {
      return fail(c, "expected a lifetime or type parameter");
    }
    if (c.peek_punct(',')) {
      c.next();
    } else if (!c.peek_punct('>')) {
      return fail(c, "expected `,` or `>`");
    }
  }
}

// The cursor must stand on `<`. `*lt` is set on entry, `*gt` only on success. With a null `out`
// the parameters are still fully checked, then discarded.
bool Parser::params(Cursor& c, uint32_t depth, Vec<GenericParam>* out, const TokenTree** lt,
                    const TokenTree** gt) {
  if (depth > kMaxDepth) return fail_deep(c, "generics");
  *lt = &c.next();  // <
  for (;;) {
    if (c.peek_punct('>')) {
      *gt = &c.next();
      return true;
    }
    if (c.at_end()) return fail(c, "expected `>`");
    GenericParam p;
    if (!param(c, depth, p)) return false;
    if (c.peek_punct(',')) {
      // Set before `push_back`, which stores a copy: a comma recorded afterwards would be lost.
      p.comma = &c.next();
      if (out) out->push_back(p);
      continue;
    }
    if (!c.peek_punct('>')) return fail(c, "expected `,` or `>`");
    if (out) out->push_back(p);
    *gt = &c.next();
    return true;
  }
}

bool Parser::param(Cursor& c, uint32_t depth, GenericParam& p) {
  using Kind = GenericParam::Kind;
  // The ranges and pointers stored in `p` refer to the token stream itself, so the tokens must
  // outlive the parameter.
  const TokenTree* start = c.position();
  if (!skip_attrs(c)) return false;
  p.attrs = c.since(start);
  const TokenTree* name_start = c.position();
  if (peek_lifetime(c)) {
    p.kind = Kind::Lifetime;
    c.next();
    p.ident = &c.next();
    // For `'a` the name covers both the quote and `a`, while `ident` points at `a` alone.
    p.name = c.since(name_start);
    if (peek_colon(c)) {
      p.colon = &c.next();
      const TokenTree* b = c.position();
      lifetime_bounds(c);
      p.bounds = c.since(b);
    }
  } else if (c.peek_keyword("const")) {
    p.kind = Kind::Const;
    c.next();
    const TokenTree* id = c.peek();
    if (!is_name_ident(id, edition_)) return fail(c, "expected identifier");
    c.next();
    p.ident = id;
    // Built from the identifier, since a range from `name_start` would include the `const`
    // keyword.
    p.name = Tokens{id, id + 1};
    if (!expect_punct(c, ':', &p.colon)) return false;
    const TokenTree* ty_start = c.position();
    if (!type(c, depth + 1, true)) return false;
    p.const_type = c.since(ty_start);
    if (c.peek_punct('=')) {
      p.eq = &c.next();
      // A literal, `-literal`, a block or a path to another constant: the
      // default runs to the `,` or `>` that ends the parameter.
      const TokenTree* d = c.position();
      // A `>` or comma inside braces does not end the scan, because a group is a single tree: `{ N
      // > 1 }` is passed in one step.
      while (!c.at_end() && !c.peek_punct(',') && !c.peek_punct('>')) {
        c.next();
      }
      p.default_value = c.since(d);
      if (p.default_value.empty()) return fail(c, "expected a const default");
    }
  } else if (is_name_ident(c.peek(), edition_)) {
    p.kind = Kind::Type;
    p.ident = &c.next();
    p.name = c.since(name_start);
    if (peek_colon(c)) {
      p.colon = &c.next();
      const TokenTree* b = c.position();
      size_t count = 0;
      if (!bounds(c, depth + 1, true, count)) return false;
      p.bounds = c.since(b);
    }
    if (c.peek_punct('=')) {
      p.eq = &c.next();
      const TokenTree* d = c.position();
      if (!type(c, depth + 1, true)) return false;
      p.default_value = c.since(d);
    }
  } else {
    return fail(c, "expected a lifetime, type or const parameter");
  }
  // Covers the attributes through the default, but not the separating comma, which is kept in
  // `comma`.
  p.tokens = c.since(start);
  return true;
}

bool Parser::where_clause(Cursor& c, Generics& g) {
  // Emplaced before any predicate is read, so `where` followed directly by `{` still records a
  // clause, with an empty predicate list.
  WhereClause& w = g.where_clause.emplace();
  w.where_token = &c.next();
  for (;;) {
    // Reached first for an empty clause and again after each comma, which is what permits a
    // trailing one.
    if (where_ends(c)) return true;
    const TokenTree* start = c.position();
    if (peek_lifetime(c)) {
      c.next();
      c.next();
      if (!expect_punct(c, ':')) return false;
      lifetime_bounds(c);
    } else {
      if (c.peek_keyword("for")) {
        c.next();
        if (!binder(c, 1)) return false;
      }
      if (!type(c, 1, true)) return false;
      if (!peek_colon(c)) return fail(c, "expected `:`");
      c.next();
      size_t count = 0;
      if (!bounds(c, 1, true, count)) return false;
    }
    // Appended only once the predicate has parsed, so a failure adds no half-filled entry.
    WherePredicate& pred = w.predicates.emplace_back();
    pred.tokens = c.since(start);
    if (c.peek_punct(',')) {
      pred.comma = &c.next();
      continue;
    }
    if (where_ends(c)) return true;
    return fail(c, "expected `,`");
  }
}

// ---------------------------------------------------------------------------
// Fields, variants and the declaration.

// `{ name: Type, ... }` when `kind` is Named, `( Type, ... )` otherwise.
bool Parser::fields(const TokenTree& group, Fields::Kind kind, Fields& f) {
  f.kind = kind;
  f.group = &group;
  // Every field after the first needs a top-level comma, so this is enough. It can be too much:
  // the comma in `HashMap<K, V>` is counted too, as angle brackets do not form a group.
  f.fields.reserve(count_commas(group) + 1);
  Cursor c = inside(group);
  while (!c.at_end()) {
    Field& field = f.fields.emplace_back();
    const TokenTree* start = c.position();
    if (!attributes(c, field.attrs) || !visibility(c, field.vis)) return false;
    if (kind == Fields::Kind::Named) {
      if (!is_name_ident(c.peek(), edition_)) return fail(c, "expected identifier");
      field.ident = &c.next();
      if (!expect_punct(c, ':')) return false;
    }
    const TokenTree* ty_start = c.position();
    field.ty = type(c, 1, true);
    if (!field.ty) return false;
    field.ty_tokens = c.since(ty_start);
    field.tokens = c.since(start);
    // The last field may omit its comma; if it has one, the loop condition ends the list instead.
    if (c.at_end()) break;
    if (!expect_punct(c, ',')) return false;
  }
  return true;
}

bool Parser::variants(const TokenTree& group, Vec<Variant>& out) {
  out.reserve(count_commas(group) + 1);
  Cursor c = inside(group);
  while (!c.at_end()) {
    Variant& v = out.emplace_back();
    const TokenTree* start = c.position();
    // A visibility is accepted before a variant name by the grammar and
    // rejected later by the compiler, with a better message than ours.
    Tokens vis;
    // `vis` is discarded, but its tokens remain part of `v.tokens`.
    if (!attributes(c, v.attrs) || !visibility(c, vis)) return false;
    if (!is_name_ident(c.peek(), edition_)) return fail(c, "expected identifier");
    v.ident = &c.next();
    if (const TokenTree* g = c.peek(); g && g->is_group(Delimiter::Brace)) {
      c.next();
      if (!fields(*g, Fields::Kind::Named, v.fields)) return false;
    } else if (g && g->is_group(Delimiter::Parenthesis)) {
      c.next();
      if (!fields(*g, Fields::Kind::Unnamed, v.fields)) return false;
    }
    if (c.peek_punct('=')) {
      c.next();
      // The discriminant is an expression; its extent is all the list's
      // syntax needs: up to the next `,` (groups are single trees).
      const TokenTree* d = c.position();
      while (!c.at_end() && !c.peek_punct(',')) c.next();
      // For `A = 1 + 2, B` this holds `1 + 2`; the comma stays unread for the separator check
      // below.
      v.discriminant = c.since(d);
      if (v.discriminant.empty()) {
        return fail(c, "expected a discriminant after `=`");
      }
    }
    v.tokens = c.since(start);
    if (c.at_end()) break;
    if (!expect_punct(c, ',')) return false;
  }
  return true;
}

bool Parser::body(Cursor& c, Declaration& d) {
  using Kind = Declaration::Kind;
  Generics& g = d.generics;
  if (d.kind == Kind::Struct) {
    // A tuple struct takes its `where` after the parentheses and must end in `;`. The other struct
    // forms take it before the braces or the `;`.
    if (c.peek_group(Delimiter::Parenthesis)) {
      if (!fields(c.next(), Fields::Kind::Unnamed, d.fields)) return false;
      if (c.peek_keyword("where") && !where_clause(c, g)) return false;
      return expect_punct(c, ';');
    }
    bool has_where = c.peek_keyword("where");
    if (has_where && !where_clause(c, g)) return false;
    if (c.peek_group(Delimiter::Brace)) return fields(c.next(), Fields::Kind::Named, d.fields);
    if (c.peek_punct(';')) {
      c.next();
      d.fields.kind = Fields::Kind::Unit;
      return true;
    }
    // Once a `where` has been read, neither another one nor `(` can follow, so the message lists
    // fewer choices.
    return fail(c, has_where ? "expected `{` or `;`" : "expected `where`, `{`, `(` or `;`");
  }
  if (c.peek_keyword("where") && !where_clause(c, g)) return false;
  if (!c.peek_group(Delimiter::Brace)) return fail(c, "expected `{`");
  const TokenTree& group = c.next();
  if (d.kind == Kind::Enum) return variants(group, d.variants);
  // Unions share the named-field parser with brace structs.
  return fields(group, Fields::Kind::Named, d.fields);
}

bool Parser::declaration(Cursor& c, Declaration& d) {
  using Kind = Declaration::Kind;
  if (!attributes(c, d.attrs) || !visibility(c, d.vis)) return false;
  if (c.peek_keyword("struct")) {
    d.kind = Kind::Struct;
  } else if (c.peek_keyword("enum")) {
    d.kind = Kind::Enum;
  } else if (c.peek_keyword("union")) {
    d.kind = Kind::Union;
  } else {
    return fail(c, "expected `struct`, `enum` or `union`");
  }
  d.keyword = &c.next();
  if (!is_name_ident(c.peek(), edition_)) return fail(c, "expected identifier");
  d.ident = &c.next();
  // Without a `<`, `params` is not called and nothing is written to `lt` or `gt`.
  if (c.peek_punct('<')) {
    d.generics.params.reserve(4);
    if (!params(c, 1, &d.generics.params, &d.generics.lt, &d.generics.gt)) {
      return false;
    }
  }
  if (!body(c, d)) return false;
  // The cursor must hold exactly one declaration: tokens after the closing brace or `;` are an
  // error.
  if (!c.at_end()) return fail_at_next(c, "unexpected token");
  return true;
}

}  // namespace internal

}  // namespace zarnel::syntax
