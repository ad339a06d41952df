/*
 * Turns a parsed declaration into the records the derive works from. `Input::from_tree` picks the
 * struct or enum reader by the declaration's kind and refuses unions. The readers take attributes
 * before fields, because an attribute's span decides which span positional members carry. The
 * first error ends the read and goes back to the caller. The other `from_tree` functions run the
 * same readers on a local record.
 */
#include "src/ast.h"

#include <new>

#include "core/opt.h"
#include "core/vec.h"
#include "src/generics.h"

namespace zarnel {

using syntax::Declaration;

// A message wins over `transparent`. With neither, the empty result lets callers fall back to an
// outer span through `value_or`.
Opt<Span> Attrs::span() const {
  if (display) return display->fmt.span;
  if (transparent) return transparent->span;
  return std::nullopt;
}

FieldMember FieldMember::named(const TokenTree& ident) {
  FieldMember m;
  m.kind = Kind::Named;
  m.ident = &ident;
  return m;
}

FieldMember FieldMember::unnamed(uint32_t index, Span span) {
  FieldMember m;
  m.kind = Kind::Unnamed;
  m.index = index;
  m.span = span;
  return m;
}

bool operator==(const FieldMember& a, const FieldMember& b) {
  if (a.kind != b.kind) return false;
  // The kinds already match, so both sides are named and both `ident` pointers must be set.
  if (a.is_named()) return a.ident->raw == b.ident->raw && a.ident->text == b.ident->text;
  return a.index == b.index;
}

void to_tokens(const FieldMember& member, TokenBuffer& out) {
  if (member.is_named()) {
    out.append(*member.ident);
  } else {
    out.u32_unsuffixed(member.index, member.span);
  }
}

namespace {

// Records are filled where they end up: each is large (attribute records,
// identifiers, field lists), and results passed up by value would move every
// one of them several times over.

Status read_field(Field& field, uint32_t index, const syntax::Field& node,
                  const ParamsInScope& scope, Span span) {
  ZARNEL_TRY(get(node.attrs, field.attrs));
  field.original = &node;
  if (node.ident) {
    field.member.kind = FieldMember::Kind::Named;
    field.member.ident = node.ident;
  } else {
    field.member.kind = FieldMember::Kind::Unnamed;
    field.member.index = index;
    field.member.span = span;
  }
  field.contains_generic = scope.intersects(*node.ty);
  field.ty = node.ty;
  return ok_status();
}

Status read_fields(Vec<Field>& out, const syntax::Fields& fields, const ParamsInScope& scope,
                   Span span) {
  // Room for every field up front, so `emplace_back` never moves the large records already filled.
  out.reserve(fields.fields.size());
  uint32_t index = 0;
  for (const syntax::Field& node : fields.fields) {
    // The index counts every field from 0, though only unnamed ones store it. On failure the
    // half-read field stays in `out`, so the caller must drop the whole record.
    ZARNEL_TRY(read_field(out.emplace_back(), index++, node, scope, span));
  }
  return ok_status();
}

Status read_variant(Variant& variant, const syntax::Variant& node, const ParamsInScope& scope,
                    Span span) {
  ZARNEL_TRY(get(node.attrs, variant.attrs));
  // Must be computed before the enum's attributes are inherited: the variant's own attribute comes
  // first, then the enum's span passed in, which is itself the call site if the enum has none.
  Span position_span = variant.attrs.span().value_or(span);
  variant.ident = node.ident;
  variant.original = &node;
  return read_fields(variant.fields, node.fields, scope, position_span);
}

Status read_struct(Struct& s, const Declaration& decl) {
  ZARNEL_TRY(get(decl.attrs, s.attrs, &s.crate_path));
  ParamsInScope scope(decl.generics);
  Span position_span = s.attrs.span().value_or(Span::call_site());
  ZARNEL_TRY(read_fields(s.fields, decl.fields, scope, position_span));
  // Has to follow `read_fields`, since the expansion is given the finished field list.
  if (s.attrs.display) s.attrs.display->expand_shorthand(s.fields);
  s.ident = *decl.ident;
  s.generics = &decl.generics;
  return ok_status();
}

Status read_enum(Enum& e, const Declaration& decl) {
  ZARNEL_TRY(get(decl.attrs, e.attrs, &e.crate_path));
  ParamsInScope scope(decl.generics);
  Span span = e.attrs.span().value_or(Span::call_site());
  e.variants.reserve(decl.variants.size());
  for (const syntax::Variant& node : decl.variants) {
    Variant& v = e.variants.emplace_back();
    ZARNEL_TRY(read_variant(v, node, scope, span));
    // The variant gets its own copy, because the expansion below works against this variant's
    // fields and the enum's message must reach the next variant unexpanded.
    if (!v.attrs.display) v.attrs.display = e.attrs.display;
    if (v.attrs.display) {
      v.attrs.display->expand_shorthand(v.fields);
    } else if (!v.attrs.transparent) {
      // Reached only when neither the variant nor the enum has a message and the variant has no
      // `transparent` of its own.
      v.attrs.transparent = e.attrs.transparent;
    }
  }
  e.ident = *decl.ident;
  e.generics = &decl.generics;
  return ok_status();
}

}  // namespace

Result<Field> Field::from_tree(uint32_t index, const syntax::Field& node,
                               const ParamsInScope& scope, Span span) {
  Field field;
  ZARNEL_TRY(read_field(field, index, node, scope, span));
  return field;
}

Result<Vec<Field>> Field::multiple_from_tree(const syntax::Fields& fields,
                                             const ParamsInScope& scope, Span span) {
  Vec<Field> out;
  ZARNEL_TRY(read_fields(out, fields, scope, span));
  return out;
}

Result<Variant> Variant::from_tree(const syntax::Variant& node, const ParamsInScope& scope,
                                   Span span) {
  Variant variant;
  ZARNEL_TRY(read_variant(variant, node, scope, span));
  return variant;
}

Result<Struct> Struct::from_tree(const Declaration& decl) {
  Struct s;
  ZARNEL_TRY(read_struct(s, decl));
  return s;
}

Result<Enum> Enum::from_tree(const Declaration& decl) {
  Enum e;
  ZARNEL_TRY(read_enum(e, decl));
  return e;
}

// The union starts with no live member, so one is constructed here to match `is_enum_`; the
// readers, the move and the destructor all rely on that.
Input::Input(bool is_enum) : is_enum_(is_enum) {
  if (is_enum_) {
    new (&enum_) Enum();
  } else {
    new (&struct_) Struct();
  }
}

// The source keeps its tag and its moved-from member, which its own destructor still destroys.
Input::Input(Input&& other) : is_enum_(other.is_enum_) {
  if (is_enum_) {
    new (&enum_) Enum(std::move(other.enum_));
  } else {
    new (&struct_) Struct(std::move(other.struct_));
  }
}

// A union does not destroy its members by itself, so the tag selects the one to end.
Input::~Input() {
  if (is_enum_) {
    enum_.~Enum();
  } else {
    struct_.~Struct();
  }
}

Result<Input> Input::from_tree(const Declaration& decl) {
  switch (decl.kind) {
    case Declaration::Kind::Struct: {
      Input input(false);
      // If this fails, the early return destroys `input` along with whatever the struct had
      // gathered so far.
      ZARNEL_TRY(read_struct(input.struct_, decl));
      return input;
    }
    case Declaration::Kind::Enum: {
      Input input(true);
      ZARNEL_TRY(read_enum(input.enum_, decl));
      return input;
    }
    case Declaration::Kind::Union: break;
  }
  // Structs and enums have returned by now, so this error is the union's.
  return decl.tokens.error(Message::Union);
}

}  // namespace zarnel
