#include "src/ast.h"

#include "src/generics.h"

namespace zarnel {

using syntax::Declaration;

std::optional<Span> Attrs::span() const {
  if (display) return display->fmt.span;
  if (transparent) return transparent->span;
  return std::nullopt;
}

FieldMember FieldMember::named(const TokenTree& ident) {
  FieldMember m;
  m.kind = Kind::Named;
  m.ident = ident;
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
  if (a.is_named()) return a.ident.raw == b.ident.raw && a.ident.text == b.ident.text;
  return a.index == b.index;
}

void to_tokens(const FieldMember& member, TokenBuffer& out) {
  if (member.is_named()) {
    out.append(member.ident);
  } else {
    out.u32_unsuffixed(member.index, member.span);
  }
}

Result<Field> Field::from_tree(uint32_t index, const syntax::Field& node,
                               const ParamsInScope& scope, Span span) {
  auto attrs = get(node.attrs);
  if (!attrs) return attrs.take_error();
  Field field;
  field.original = &node;
  field.attrs = std::move(attrs.value());
  field.member = node.ident ? FieldMember::named(*node.ident)
                            : FieldMember::unnamed(index, span);
  field.contains_generic = scope.intersects(*node.ty);
  field.ty = node.ty;
  return field;
}

Result<std::vector<Field>> Field::multiple_from_tree(
    const syntax::Fields& fields, const ParamsInScope& scope, Span span) {
  std::vector<Field> out;
  out.reserve(fields.fields.size());
  uint32_t index = 0;
  for (const syntax::Field& node : fields.fields) {
    auto field = from_tree(index++, node, scope, span);
    if (!field) return field.take_error();
    out.push_back(std::move(field.value()));
  }
  return out;
}

Result<Variant> Variant::from_tree(const syntax::Variant& node,
                                   const ParamsInScope& scope, Span span) {
  auto attrs = get(node.attrs);
  if (!attrs) return attrs.take_error();
  Variant variant;
  variant.attrs = std::move(attrs.value());
  Span position_span = variant.attrs.span().value_or(span);
  variant.ident = *node.ident;
  variant.original = &node;
  auto fields = Field::multiple_from_tree(node.fields, scope, position_span);
  if (!fields) return fields.take_error();
  variant.fields = std::move(fields.value());
  return variant;
}

Result<Struct> Struct::from_tree(const Declaration& decl) {
  auto attrs = get(decl.attrs);
  if (!attrs) return attrs.take_error();
  Struct s;
  s.attrs = std::move(attrs.value());
  ParamsInScope scope(decl.generics);
  Span position_span = s.attrs.span().value_or(Span::call_site());
  auto fields = Field::multiple_from_tree(decl.fields, scope, position_span);
  if (!fields) return fields.take_error();
  s.fields = std::move(fields.value());
  if (s.attrs.display) s.attrs.display->expand_shorthand(s.fields);
  s.ident = *decl.ident;
  s.generics = &decl.generics;
  return s;
}

Result<Enum> Enum::from_tree(const Declaration& decl) {
  auto attrs = get(decl.attrs);
  if (!attrs) return attrs.take_error();
  Enum e;
  e.attrs = std::move(attrs.value());
  ParamsInScope scope(decl.generics);
  Span span = e.attrs.span().value_or(Span::call_site());
  e.variants.reserve(decl.variants.size());
  for (const syntax::Variant& node : decl.variants) {
    auto variant = Variant::from_tree(node, scope, span);
    if (!variant) return variant.take_error();
    Variant& v = variant.value();
    if (!v.attrs.display) v.attrs.display = e.attrs.display;
    if (v.attrs.display) {
      v.attrs.display->expand_shorthand(v.fields);
    } else if (!v.attrs.transparent) {
      v.attrs.transparent = e.attrs.transparent;
    }
    e.variants.push_back(std::move(v));
  }
  e.ident = *decl.ident;
  e.generics = &decl.generics;
  return e;
}

Result<Input> Input::from_tree(const Declaration& decl) {
  switch (decl.kind) {
    case Declaration::Kind::Struct: {
      auto s = Struct::from_tree(decl);
      if (!s) return s.take_error();
      return Input::from(std::move(s.value()));
    }
    case Declaration::Kind::Enum: {
      auto e = Enum::from_tree(decl);
      if (!e) return e.take_error();
      return Input::from(std::move(e.value()));
    }
    case Declaration::Kind::Union:
      break;
  }
  return decl.tokens.error("union as errors are not supported");
}

}  // namespace zarnel
