#include "src/expand.h"

#include <optional>
#include <vector>

#include "host/lexer.h"
#include "host/quote.h"
#include "src/ast.h"
#include "src/generics.h"
#include "src/prop.h"
#include "src/span.h"
#include "src/valid.h"

namespace zarnel {

using syntax::Declaration;
using syntax::Generics;
using syntax::Type;

// ---------------------------------------------------------------------------
// Fragments shared by the struct and enum expansions.

namespace {

const TokenStream& std_error_bound() {
  static const TokenStream kBound = lex_text("std::error::Error").tokens;
  return kBound;
}

const TokenStream& std_error_static_bound() {
  static const TokenStream kBound = lex_text("std::error::Error + 'static").tokens;
  return kBound;
}

TokenTree call_site_ident(std::string_view text) {
  return TokenTree::ident(text, Span::call_site());
}

// The binding a destructuring pattern gives a field: its own identifier, or
// `_N` with the position's span.
TokenTree field_binding(const FieldMember& member) {
  if (member.is_named()) return member.ident;
  return TokenTree::ident("_" + std::to_string(member.index), member.span);
}

struct SplitGenerics {
  TokenBuffer impl_generics;
  TokenBuffer ty_generics;
  TokenBuffer where_clause;

  explicit SplitGenerics(const Generics& generics) {
    TokenStream tokens;
    generics.impl_generics(tokens);
    impl_generics.append(tokens);
    tokens.clear();
    generics.ty_generics(tokens);
    ty_generics.append(tokens);
    tokens.clear();
    generics.where_clause_tokens(tokens);
    where_clause.append(tokens);
  }
};

}  // namespace

TokenBuffer fields_pat(const std::vector<Field>& fields) {
  Delimiter delimiter = Delimiter::Brace;
  if (!fields.empty() && !fields[0].member.is_named()) {
    delimiter = Delimiter::Parenthesis;
  }
  TokenBuffer out;
  out.open(delimiter, Span::call_site());
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out.punct(',', Spacing::Alone, Span::call_site());
    out.append(field_binding(fields[i].member));
  }
  out.close();
  return out;
}

std::optional<TokenBuffer> use_as_display(bool needed) {
  if (!needed) return std::nullopt;
  static const Template kUse("use zarnel::__private::AsDisplay as _;");
  return kUse();
}

const Type* type_parameter_of_option(const Type& ty) {
  if (!ty.is_path() || ty.path.segments.empty()) return nullptr;
  const syntax::PathSegment& last = ty.path.segments.back();
  if (!last.ident->is_keyword("Option")) return nullptr;
  if (last.args_kind != syntax::PathSegment::Args::Angle || last.args.size() != 1) {
    return nullptr;
  }
  const syntax::GenericArgument& arg = last.args[0];
  if (arg.kind != syntax::GenericArgument::Kind::Type) return nullptr;
  return arg.type;
}

bool type_is_option(const Type& ty) {
  return type_parameter_of_option(ty) != nullptr;
}

TokenStream unoptional_type(const Type& ty) {
  const Type* inner = type_parameter_of_option(ty);
  return (inner ? inner : &ty)->tokens.to_stream();
}

TokenBuffer from_initializer(const Field& from_field,
                             const Field* backtrace_field) {
  TokenBuffer some_source;
  if (type_is_option(*from_field.ty)) {
    static const Template kSome("::core::option::Option::Some(source)");
    kSome.expand(some_source);
  } else {
    some_source.ident("source", Span::call_site());
  }
  TokenBuffer backtrace_init;
  if (backtrace_field) {
    if (type_is_option(*backtrace_field->ty)) {
      static const Template kOptional(
          "#backtrace_member: ::core::option::Option::Some("
          "std::backtrace::Backtrace::capture()),");
      kOptional.expand(backtrace_init, {backtrace_field->member});
    } else {
      static const Template kPlain(
          "#backtrace_member: ::core::convert::From::from("
          "std::backtrace::Backtrace::capture()),");
      kPlain.expand(backtrace_init, {backtrace_field->member});
    }
  }
  static const Template kInit("{ #from_member: #some_source, #backtrace_init }");
  return kInit({from_field.member, some_source, backtrace_init});
}

// ---------------------------------------------------------------------------
// Pieces both expansions write the same way.

namespace {

// `self.#member.as_ref()?`-style Option access, spanned at the member.
std::optional<TokenBuffer> as_ref_of(const Field& field) {
  if (!type_is_option(*field.ty)) return std::nullopt;
  static const Template kAsRef(".as_ref()?");
  TokenBuffer out;
  kAsRef.expand_spanned(out, member_span(field.member));
  return out;
}

TokenBuffer error_impl(const TokenTree& ty, const SplitGenerics& split,
                       const TokenBuffer& where_clause,
                       const std::optional<TokenBuffer>& source_method,
                       const std::optional<TokenBuffer>& provide_method) {
  static const Template kErrorImpl(
      "#[allow(unused_qualifications)] "
      "impl #impl_generics std::error::Error for #ty #ty_generics "
      "#error_where_clause { #source_method #provide_method }");
  return kErrorImpl({split.impl_generics, ty, split.ty_generics, where_clause,
                     source_method, provide_method});
}

TokenBuffer source_method(const TokenBuffer& body) {
  static const Template kSource(
      "fn source(&self) -> ::core::option::Option<&(dyn std::error::Error + "
      "'static)> { use zarnel::__private::AsDynError as _; #source_body }");
  return kSource({body});
}

TokenBuffer provide_method(const TokenBuffer& body) {
  static const Template kProvide(
      "fn provide<'_request>(&'_request self, request: &mut "
      "std::error::Request<'_request>) { #provide_body }");
  return kProvide({body});
}

TokenBuffer from_impl(const TokenTree& ty, const SplitGenerics& split,
                      const TokenStream& from_type, const TokenBuffer& path,
                      const TokenBuffer& initializer) {
  static const Template kFrom(
      "#[allow(unused_qualifications)] "
      "impl #impl_generics ::core::convert::From<#from_type> for #ty "
      "#ty_generics #where_clause { #[allow(deprecated)] fn from(source: "
      "#from_type) -> Self { #path #initializer } }");
  return kFrom({split.impl_generics, from_type, ty, split.ty_generics,
                split.where_clause, path, initializer});
}

// The formatting traits a display needs of the field types that mention a
// type parameter, in field order.
void insert_display_bounds(const std::vector<Field>& fields,
                           const ImpliedBounds& implied, InferredBounds& bounds) {
  for (const auto& [index, trait] : implied) {
    const Field& field = fields[index];
    if (field.contains_generic) bounds.insert(*field.ty, trait);
  }
}

// The body of an enum's `source` and `provide` methods.
TokenBuffer match_self(const TokenBuffer& arms) {
  static const Template kMatch("#[allow(deprecated)] match self { #arms }");
  return kMatch({arms});
}

void insert_self_bounds(const Generics& generics, InferredBounds& bounds) {
  if (!generics.has_type_param()) return;
  TokenTree self_type = call_site_ident("Self");
  bounds.insert(self_type, Trait::Debug);
  bounds.insert(self_type, Trait::Display);
}

// `request.provide_ref::<Backtrace>(...)`, or its Option form, with the
// backtrace reached through `place`: `&self.member` in a struct, the pattern
// binding `backtrace` in an enum arm.
TokenBuffer self_provide(const Field& backtrace, const TokenBuffer& place) {
  if (type_is_option(*backtrace.ty)) {
    static const Template kOptional(
        "if let ::core::option::Option::Some(backtrace) = #place { "
        "request.provide_ref::<std::backtrace::Backtrace>(backtrace); }");
    return kOptional({place});
  }
  static const Template kPlain(
      "request.provide_ref::<std::backtrace::Backtrace>(#place);");
  return kPlain({place});
}

}  // namespace

// ---------------------------------------------------------------------------
// Structs.

TokenBuffer impl_struct(const Struct& input) {
  const TokenTree& ty = input.ident;
  const Generics& generics = *input.generics;
  SplitGenerics split(generics);
  InferredBounds error_inferred_bounds;

  const Field* source = input.source_field();
  std::optional<TokenBuffer> source_body;
  if (input.attrs.transparent) {
    const Field& only = input.fields[0];
    if (only.contains_generic) {
      error_inferred_bounds.insert(*only.ty, std_error_bound());
    }
    static const Template kTransparent(
        "std::error::Error::source(self.#member.as_dyn_error())");
    source_body.emplace();
    kTransparent.expand_spanned(*source_body, input.attrs.transparent->span,
                                {only.member});
  } else if (source) {
    if (source->contains_generic) {
      error_inferred_bounds.insert(unoptional_type(*source->ty),
                                   std_error_static_bound());
    }
    static const Template kDynError("self.#source_member #asref.as_dyn_error()");
    TokenBuffer dyn_error;
    kDynError.expand_spanned(dyn_error, source->source_span(),
                             {source->member, as_ref_of(*source)});
    static const Template kSome("::core::option::Option::Some(#dyn_error)");
    source_body = kSome({dyn_error});
  }
  std::optional<TokenBuffer> source_method_tokens;
  if (source_body) source_method_tokens = source_method(*source_body);

  std::optional<TokenBuffer> provide_method_tokens;
  if (const Field* backtrace = input.backtrace_field()) {
    TokenBuffer body;
    static const Template kSelfFieldRef("&self.#member");
    TokenBuffer place = kSelfFieldRef({backtrace->member});
    TokenBuffer self_provide_tokens;
    if (!source || !(source->member == backtrace->member)) {
      self_provide_tokens = self_provide(*backtrace, place);
    }
    if (source) {
      TokenTree request = call_site_ident("request");
      TokenBuffer source_provide;
      if (type_is_option(*source->ty)) {
        static const Template kOptional(
            "if let ::core::option::Option::Some(source) = &self.#source_member "
            "{ source.zarnel_provide(#request); }");
        kOptional.expand_spanned(source_provide, member_span(source->member),
                                 {source->member, request});
      } else {
        static const Template kPlain("self.#source_member.zarnel_provide(#request);");
        kPlain.expand_spanned(source_provide, member_span(source->member),
                              {source->member, request});
      }
      static const Template kWithSource(
          "use zarnel::__private::ZarnelProvide as _; #source_provide "
          "#self_provide");
      body = kWithSource({source_provide, self_provide_tokens});
    } else {
      body = self_provide_tokens;
    }
    provide_method_tokens = provide_method(body);
  }

  std::optional<TokenBuffer> display_impl;
  {
    ImpliedBounds display_implied_bounds;
    std::optional<TokenBuffer> display_body;
    if (input.attrs.transparent) {
      display_implied_bounds.insert({0, Trait::Display});
      static const Template kTransparent(
          "::core::fmt::Display::fmt(&self.#only_field, __formatter)");
      display_body = kTransparent({input.fields[0].member});
    } else if (input.attrs.display) {
      const Display& display = *input.attrs.display;
      display_implied_bounds = display.implied_bounds;
      static const Template kBody(
          "#use_as_display #[allow(unused_variables, deprecated)] "
          "let Self #pat = self; #display");
      display_body = kBody({use_as_display(display.has_bonus_display),
                            fields_pat(input.fields), display});
    }
    if (display_body) {
      InferredBounds display_inferred_bounds;
      insert_display_bounds(input.fields, display_implied_bounds,
                            display_inferred_bounds);
      TokenBuffer display_where_clause =
          display_inferred_bounds.augment_where_clause(generics);
      static const Template kDisplayImpl(
          "#[allow(unused_qualifications)] "
          "impl #impl_generics ::core::fmt::Display for #ty #ty_generics "
          "#display_where_clause { "
          "#[allow(clippy::used_underscore_binding)] "
          "fn fmt(&self, __formatter: &mut ::core::fmt::Formatter) -> "
          "::core::fmt::Result { #display_body } }");
      display_impl = kDisplayImpl({split.impl_generics, ty, split.ty_generics,
                                   display_where_clause, display_body});
    }
  }

  std::optional<TokenBuffer> from_impl_tokens;
  if (const Field* from = input.from_field()) {
    TokenBuffer path;
    path.append(ty);
    from_impl_tokens =
        from_impl(ty, split, unoptional_type(*from->ty), path,
                  from_initializer(*from, input.distinct_backtrace_field()));
  }

  insert_self_bounds(generics, error_inferred_bounds);
  TokenBuffer error_where_clause = error_inferred_bounds.augment_where_clause(generics);

  TokenBuffer out = error_impl(ty, split, error_where_clause,
                               source_method_tokens, provide_method_tokens);
  to_tokens(display_impl, out);
  to_tokens(from_impl_tokens, out);
  return out;
}

// ---------------------------------------------------------------------------
// Enums.

TokenBuffer impl_enum(const Enum& input) {
  const TokenTree& ty = input.ident;
  const Generics& generics = *input.generics;
  SplitGenerics split(generics);
  InferredBounds error_inferred_bounds;
  const TokenTree source_binding = call_site_ident("source");

  static const Template kVariantPath("#ty::#variant");
  auto variant_path = [&](const Variant& v) { return kVariantPath({ty, v.ident}); };

  std::optional<TokenBuffer> source_method_tokens;
  if (input.has_source()) {
    TokenBuffer arms;
    for (const Variant& v : input.variants) {
      TokenBuffer path = variant_path(v);
      if (v.attrs.transparent) {
        const Field& only = v.fields[0];
        if (only.contains_generic) {
          error_inferred_bounds.insert(*only.ty, std_error_bound());
        }
        static const Template kCall(
            "std::error::Error::source(transparent.as_dyn_error())");
        TokenBuffer call;
        kCall.expand_spanned(call, v.attrs.transparent->span);
        static const Template kArm("#path {#member: transparent} => #source_call,");
        kArm.expand(arms, {path, only.member, call});
      } else if (const Field* source = v.source_field()) {
        if (source->contains_generic) {
          error_inferred_bounds.insert(unoptional_type(*source->ty),
                                       std_error_static_bound());
        }
        static const Template kDynError("#source #asref.as_dyn_error()");
        TokenBuffer dyn_error;
        kDynError.expand_spanned(dyn_error, source->source_span(),
                                 {source_binding, as_ref_of(*source)});
        static const Template kArm(
            "#path {#source_member: source, ..} => "
            "::core::option::Option::Some(#dyn_error),");
        kArm.expand(arms, {path, source->member, dyn_error});
      } else {
        static const Template kArm("#path {..} => ::core::option::Option::None,");
        kArm.expand(arms, {path});
      }
    }
    source_method_tokens = source_method(match_self(arms));
  }

  std::optional<TokenBuffer> provide_method_tokens;
  if (input.has_backtrace()) {
    const TokenTree request = call_site_ident("request");
    const TokenTree backtrace_binding = call_site_ident("backtrace");
    TokenBuffer backtrace_place;
    backtrace_place.append(backtrace_binding);

    // `source.zarnel_provide(request);` or its Option form, spanned at the
    // member; the binding and `request` keep the call site.
    auto source_provide = [&](const Field& source, Span span) {
      TokenBuffer out;
      if (type_is_option(*source.ty)) {
        static const Template kOptional(
            "if let ::core::option::Option::Some(source) = #binding "
            "{ source.zarnel_provide(#request); }");
        kOptional.expand_spanned(out, span, {source_binding, request});
      } else {
        static const Template kPlain("#binding.zarnel_provide(#request);");
        kPlain.expand_spanned(out, span, {source_binding, request});
      }
      return out;
    };

    TokenBuffer arms;
    for (const Variant& v : input.variants) {
      TokenBuffer path = variant_path(v);
      const Field* backtrace = v.backtrace_field();
      const Field* source = v.source_field();
      if (backtrace && source && !backtrace->attrs.backtrace) {
        static const Template kArm(
            "#path { #backtrace_member: backtrace, #source_member: source, .. } "
            "=> { use zarnel::__private::ZarnelProvide as _; #source_provide "
            "#self_provide }");
        kArm.expand(arms, {path, backtrace->member, source->member,
                           source_provide(*source, member_span(source->member)),
                           self_provide(*backtrace, backtrace_place)});
      } else if (backtrace && source && backtrace->member == source->member) {
        static const Template kArm(
            "#path { #backtrace_member: source, .. } => "
            "{ use zarnel::__private::ZarnelProvide as _; #source_provide }");
        kArm.expand(arms, {path, backtrace->member,
                           source_provide(*source, member_span(backtrace->member))});
      } else if (backtrace) {
        static const Template kArm(
            "#path { #backtrace_member: backtrace, .. } => { #self_provide }");
        kArm.expand(arms, {path, backtrace->member,
                           self_provide(*backtrace, backtrace_place)});
      } else {
        static const Template kArm("#path {..} => {}");
        kArm.expand(arms, {path});
      }
    }
    provide_method_tokens = provide_method(match_self(arms));
  }

  std::optional<TokenBuffer> display_impl;
  if (input.has_display()) {
    InferredBounds display_inferred_bounds;
    bool bonus = false;
    for (const Variant& v : input.variants) {
      if (v.attrs.display && v.attrs.display->has_bonus_display) bonus = true;
    }
    std::optional<TokenTree> void_deref;
    if (input.variants.empty()) {
      void_deref = TokenTree::punct('*', Spacing::Alone, Span::call_site());
    }
    TokenBuffer arms;
    for (const Variant& v : input.variants) {
      ImpliedBounds display_implied_bounds;
      TokenBuffer display;
      if (v.attrs.display) {
        display_implied_bounds = v.attrs.display->implied_bounds;
        to_tokens(*v.attrs.display, display);
      } else {
        display_implied_bounds.insert({0, Trait::Display});
        static const Template kTransparent(
            "::core::fmt::Display::fmt(#only_field, __formatter)");
        display = kTransparent({field_binding(v.fields[0].member)});
      }
      static const Template kArm("#path #pat => #display,");
      kArm.expand(arms, {variant_path(v), fields_pat(v.fields), display});
      insert_display_bounds(v.fields, display_implied_bounds,
                            display_inferred_bounds);
    }
    TokenBuffer display_where_clause =
        display_inferred_bounds.augment_where_clause(generics);
    static const Template kDisplayImpl(
        "#[allow(unused_qualifications)] "
        "impl #impl_generics ::core::fmt::Display for #ty #ty_generics "
        "#display_where_clause { "
        "fn fmt(&self, __formatter: &mut ::core::fmt::Formatter) -> "
        "::core::fmt::Result { #use_as_display "
        "#[allow(unused_variables, deprecated, clippy::used_underscore_binding)] "
        "match #void_deref self { #arms } } }");
    display_impl = kDisplayImpl({split.impl_generics, ty, split.ty_generics,
                                 display_where_clause, use_as_display(bonus),
                                 void_deref, arms});
  }

  TokenBuffer from_impls;
  for (const Variant& v : input.variants) {
    const Field* from = v.from_field();
    if (!from) continue;
    from_impls.append(from_impl(ty, split, unoptional_type(*from->ty),
                                variant_path(v),
                                from_initializer(*from, v.distinct_backtrace_field())));
  }

  insert_self_bounds(generics, error_inferred_bounds);
  TokenBuffer error_where_clause = error_inferred_bounds.augment_where_clause(generics);

  TokenBuffer out = error_impl(ty, split, error_where_clause,
                               source_method_tokens, provide_method_tokens);
  to_tokens(display_impl, out);
  out.append(from_impls);
  return out;
}

// ---------------------------------------------------------------------------
// The driver.

Result<TokenBuffer> try_expand(const Declaration& decl) {
  auto input = Input::from_tree(decl);
  if (!input) return input.take_error();
  ZARNEL_TRY(validate(input.value()));
  if (auto* s = std::get_if<Struct>(&input.value().value)) return impl_struct(*s);
  return impl_enum(std::get<Enum>(input.value().value));
}

TokenBuffer fallback(const Declaration& decl, Error error) {
  SplitGenerics split(decl.generics);
  TokenStream predicates;
  decl.generics.where_predicates_with_comma(predicates);
  const TokenTree& ty = *decl.ident;

  TokenBuffer out;
  out.append(error.to_compile_error());
  static const Template kError(
      "#[allow(unused_qualifications)] "
      "impl #impl_generics std::error::Error for #ty #ty_generics "
      "where #predicates for<'workaround> #ty #ty_generics: ::core::fmt::Debug, "
      "{}");
  kError.expand(out, {split.impl_generics, ty, split.ty_generics, predicates});
  static const Template kDisplay(
      "#[allow(unused_qualifications)] "
      "impl #impl_generics ::core::fmt::Display for #ty #ty_generics "
      "#where_clause { fn fmt(&self, __formatter: &mut ::core::fmt::Formatter) "
      "-> ::core::fmt::Result { ::core::unreachable!() } }");
  kDisplay.expand(out, {split.impl_generics, ty, split.ty_generics,
                        split.where_clause});
  return out;
}

TokenBuffer derive(const Declaration& decl) {
  auto expanded = try_expand(decl);
  if (expanded) return std::move(expanded.value());
  return fallback(decl, expanded.take_error());
}

}  // namespace zarnel
