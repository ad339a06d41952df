#include "src/expand.h"

#include <string_view>

#include "core/ascii.h"
#include "core/hash_index.h"
#include "core/limits.h"
#include "core/opt.h"
#include "core/own_text.h"
#include "core/quote.h"
#include "core/vec.h"
#include "core/wire.h"
#include "src/ast.h"
#include "src/generics.h"
#include "src/prop.h"
#include "src/runtime.h"
#include "src/span.h"
#include "src/valid.h"

namespace zarnel {

using syntax::Declaration;
using syntax::Generics;
using syntax::Type;

// ---------------------------------------------------------------------------
// Fragments shared by the struct and enum expansions. Each writes straight
// into the buffer it is given: a piece nested in a template is a value with
// `to_tokens` or an `emit`, so no piece is built apart and copied in.

namespace {

const TokenStream& static_lifetime_bound() {
  static const TokenStream kBound = own_tokens("'static");
  return kBound;
}

// Spanned templates give their tokens the span of a field or attribute. A name that must still
// resolve to a generated parameter or binding is made here and interpolated, so that it keeps the
// call site.
TokenTree call_site_ident(std::string_view text) {
  return TokenTree::ident(text, Span::call_site());
}

// The binding a destructuring pattern gives a field: its own identifier, or
// `_N` with the position's span.
struct FieldBinding {
  const FieldMember& member;
};

void to_tokens(const FieldBinding& binding, TokenBuffer& out) {
  const FieldMember& member = binding.member;
  if (member.is_named()) {
    out.append(*member.ident);
    return;
  }
  // A 32-bit position has at most 10 digits, so `_` and the digits fit in 16 bytes; position 3
  // gives `_3`. A display argument for `{3}` reads the local of that same name, so the two
  // spellings must stay in step.
  char text[16] = {'_'};
  char* end = ascii::write_decimal(text + 1, member.index);
  out.ident(std::string_view(text, static_cast<size_t>(end - text)), member.span);
}

// `{a, b}` or `(_0, _1)`: every field by its binding.
struct FieldsPat {
  const Vec<Field>& fields;
};

void to_tokens(const FieldsPat& pat, TokenBuffer& out) {
  const Vec<Field>& fields = pat.fields;
  // Braces are also right for an empty list, because Rust accepts `Path {}` as a pattern for a
  // unit, tuple or named form without fields. Otherwise the first field decides for the whole
  // list, as fields are all named or all positional.
  Delimiter delimiter = Delimiter::Brace;
  if (!fields.empty() && !fields[0].member.is_named()) {
    delimiter = Delimiter::Parenthesis;
  }
  out.open(delimiter, Span::call_site());
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out.punct(',', Spacing::Alone, Span::call_site());
    to_tokens(FieldBinding{fields[i].member}, out);
  }
  out.close();
}

// The import a display needs when its format arguments use `.as_display()`.
struct UseAsDisplay {
  const Runtime& runtime;
  bool needed;
};

void to_tokens(const UseAsDisplay& use, TokenBuffer& out) {
  if (!use.needed) return;
  static constexpr std::string_view kUse = "use #zarnel::__private::AsDisplay as _;";
  static const Template kUseForm = zarnel_form(kUse);
  expand_runtime(use.runtime, out, Span::call_site(), kUse, kUseForm);
}

// The match is on syntax alone: `Option<T>` and `std::option::Option<T>` both give `T` because the
// last path segment is compared, while an alias for an Option is not recognised. The segment needs
// exactly one angle-bracketed argument and it must be a type; otherwise the result is null.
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

bool type_is_option(const Type& ty) { return type_parameter_of_option(ty) != nullptr; }

// `T` of `Option<T>`, else the type itself.
const Type& unoptional(const Type& ty) {
  const Type* inner = type_parameter_of_option(ty);
  return inner ? *inner : ty;
}

// `{ source: source, backtrace: ... }`: the fields a From impl fills.
struct FromInitializer {
  const Field& from;
  const Field* backtrace;
};

void to_tokens(const FromInitializer& init, TokenBuffer& out) {
  auto some_source = emit([&](TokenBuffer& o) {
    if (type_is_option(*init.from.ty)) {
      static const Template kSome("::core::option::Option::Some(source)");
      kSome.expand(o);
    } else {
      o.ident("source", Span::call_site());
    }
  });
  auto backtrace_init = emit([&](TokenBuffer& o) {
    if (!init.backtrace) return;
    if (type_is_option(*init.backtrace->ty)) {
      static const Template kOptional(
          "#backtrace_member: ::core::option::Option::Some("
          "::std::backtrace::Backtrace::capture()),");
      kOptional.expand(o, {{"backtrace_member", init.backtrace->member}});
    } else {
      static const Template kPlain(
          "#backtrace_member: ::core::convert::From::from("
          "::std::backtrace::Backtrace::capture()),");
      kPlain.expand(o, {{"backtrace_member", init.backtrace->member}});
    }
  });
  static const Template kInit("{ #from_member: #some_source, #backtrace_init }");
  kInit.expand(out, {{"from_member", init.from.member},
                     {"some_source", some_source},
                     {"backtrace_init", backtrace_init}});
}

// `.as_ref()?` after an Option field, spanned at the member.
struct AsRef {
  const Field& field;
};

void to_tokens(const AsRef& as_ref, TokenBuffer& out) {
  // The `?` leaves the generated `source` method early with None when the field is None. That is
  // why callers can wrap the whole expression in `Some(...)`:
  // `Some(self.cause.as_ref()?.as_dyn_error())`. For other types nothing is written.
  if (!type_is_option(*as_ref.field.ty)) return;
  static const Template kAsRef(".as_ref()?");
  kAsRef.expand_spanned(out, member_span(as_ref.field.member));
}

// `#ty::#variant`.
struct VariantPath {
  const TokenTree& ty;
  const Variant& variant;
};

void to_tokens(const VariantPath& path, TokenBuffer& out) {
  static const Template kVariantPath("#ty::#variant");
  kVariantPath.expand(out, {{"ty", path.ty}, {"variant", *path.variant.ident}});
}

// Pre-encoded answer bytes, interpolated by copying them.
struct Encoded {
  // A borrowed view: the SplitGenerics it was cut from must outlive the expansion that writes it.
  std::string_view bytes;
};

void to_tokens(const Encoded& encoded, TokenBuffer& out) { out.append_bytes(encoded.bytes); }

// The three pieces every impl header takes from the declaration's generics,
// written once into one buffer straight from the parsed parameters, without
// building streams of them first.
class SplitGenerics {
 public:
  explicit SplitGenerics(const Generics& generics) {
    generics.impl_generics(buffer_);
    // Offsets are noted instead of views because later writes may move the buffer's storage. The
    // views are cut after the last write: with ends at 40 and 60, the pieces are [0, 40), [40, 60)
    // and [60, end).
    const size_t impl_end = buffer_.bytes().size();
    generics.ty_generics(buffer_);
    const size_t ty_end = buffer_.bytes().size();
    generics.where_clause_tokens(buffer_);
    const std::string_view all = buffer_.bytes();
    impl_generics = Encoded{all.substr(0, impl_end)};
    ty_generics = Encoded{all.substr(impl_end, ty_end - impl_end)};
    where_clause = Encoded{all.substr(ty_end)};
  }
  // The three views point into this object's own buffer, so a copy would hold views into the
  // buffer of the object it was copied from.
  SplitGenerics(const SplitGenerics&) = delete;
  SplitGenerics& operator=(const SplitGenerics&) = delete;

  Encoded impl_generics;
  Encoded ty_generics;
  Encoded where_clause;

 private:
  TokenBuffer buffer_;  // the three pieces, one after another
};

// ---------------------------------------------------------------------------
// Pieces both expansions write the same way.

void error_impl(TokenBuffer& out, const Runtime& runtime, const TokenTree& ty,
                const SplitGenerics& split, const TokenBuffer& where_clause,
                const Interp& source_method, const Interp& provide_method) {
  static constexpr std::string_view kErrorImpl =
      "#[automatically_derived] #[allow(unused_qualifications)] "
      "impl #impl_generics #error_trait for #ty #ty_generics "
      "#error_where_clause { #source_method #provide_method }";
  expand_runtime(runtime, out, Span::call_site(), kErrorImpl,
                 error_trait_form(runtime, [] { return kErrorImpl; }),
                 {{"impl_generics", split.impl_generics},
                  {"ty", ty},
                  {"ty_generics", split.ty_generics},
                  {"error_where_clause", where_clause},
                  {"source_method", source_method},
                  {"provide_method", provide_method}});
}

// The engine's own text as records, never as a text run.
TokenBuffer records_of(std::string_view text) {
  TokenBuffer records;
  records.append(own_tokens(text));
  return records;
}

// `#error_trait::source(#dyn_error)`: a transparent error's source is its
// field's, `dyn_error` (written at the `transparent` keyword). The path and
// its parentheses are the call site's: a path at a user's token reads as
// that crate's edition has it, and in a 2015 crate's own code `::core` is
// `crate::core`. The path goes out as records, not as text: after an enum
// arm's `=>` a text run would cost the host a lexing call of its own. A
// user's path to the runtime keeps its own tokens.
void forward_source(TokenBuffer& out, const Runtime& runtime, const Interp& dyn_error) {
  static const TokenBuffer kCore = records_of("::core::error::Error::source");
  static const TokenBuffer kRuntime = records_of("::zarnel::__private::Error::source");
  static const TokenBuffer kAfterPath = records_of("::__private::Error::source");
  if (runtime.core_error) {
    out.append(kCore);
  } else if (!runtime.path) {
    out.append(kRuntime);
  } else {
    to_tokens(runtime, out);
    out.append(kAfterPath);
  }
  out.open(Delimiter::Parenthesis, Span::call_site());
  dyn_error.print(out);
  out.close();
}

void source_method(TokenBuffer& out, const Runtime& runtime, const Interp& body) {
  static constexpr std::string_view kSource =
      "fn source(&self) -> ::core::option::Option<&(dyn #error_trait + 'static)> "
      "{ use #zarnel::__private::AsDynError as _; #source_body }";
  expand_runtime(runtime, out, Span::call_site(), kSource,
                 error_trait_form(runtime, [] { return kSource; }), {{"source_body", body}});
}

// `if let ::core::option::Option::Some(source) = #place { ... }`: an
// Option source hands the request on. The call is written at `span` (the
// source's member), where a source that cannot take the request is
// reported; the path is the call site's, as in forward_source.
void provide_to_optional_source(TokenBuffer& out, const Interp& place, Span span,
                                const TokenTree& request) {
  static const Template kOptional(
      "if let ::core::option::Option::Some(source) = #place { #provide }");
  static const Template kProvide("source.zarnel_provide(#request);");
  auto provide = emit([&](TokenBuffer& q) {
    kProvide.expand_spanned(q, span, {{"request", request}});
  });
  kOptional.expand(out, {{"place", place}, {"provide", provide}});
}

// `provide` is unstable, so the runtime's macro writes the method: its own
// tokens may use the unstable API wherever it expands, and a crate without
// the feature gate that builds on stable builds unchanged on nightly. The
// body names nothing unstable itself: backtraces go out through the
// runtime's `provide_ref`.
void provide_method(TokenBuffer& out, const Runtime& runtime, const Interp& body) {
  static constexpr std::string_view kProvide =
      "#zarnel::__private::provide! { self, request, { #provide_body } }";
  static const Template kProvideForm = zarnel_form(kProvide);
  expand_runtime(runtime, out, Span::call_site(), kProvide, kProvideForm, {{"provide_body", body}});
}

void from_impl(TokenBuffer& out, const TokenTree& ty, const SplitGenerics& split,
               const Type& from_type, const Interp& path, const FromInitializer& initializer) {
  static const Template kFrom(
      "#[automatically_derived] #[allow(unused_qualifications)] "
      "impl #impl_generics ::core::convert::From<#from_type> for #ty "
      "#ty_generics #where_clause { #[allow(deprecated)] fn from(source: "
      "#from_type) -> Self { #path #initializer } }");
  kFrom.expand(out, {{"impl_generics", split.impl_generics},
                     {"from_type", from_type},
                     {"ty", ty},
                     {"ty_generics", split.ty_generics},
                     {"where_clause", split.where_clause},
                     {"path", path},
                     {"initializer", initializer}});
}

// What the Error impl asks of the field a source comes from, when its type
// mentions a type parameter: a transparent field's type is an Error, a
// source field's (inside an Option) an Error + 'static. The two bounds of a
// source go in one by one, so that a type that is both gets `Error` once.
void insert_source_bounds(const Runtime& runtime, const Field* transparent, const Field* source,
                          InferredBounds& bounds) {
  if (transparent) {
    if (transparent->contains_generic) {
      bounds.insert(*transparent->ty, error_bound(runtime));
    }
  } else if (source && source->contains_generic) {
    const Type& ty = unoptional(*source->ty);
    bounds.insert(ty, error_bound(runtime));
    bounds.insert(ty, static_lifetime_bound());
  }
}

// The formatting traits a display needs of the field types that mention a
// type parameter, in field order.
void insert_display_bounds(const Vec<Field>& fields, const ImpliedBounds& implied,
                           InferredBounds& bounds) {
  for (const auto& [index, trait] : implied) {
    const Field& field = fields[index];
    if (field.contains_generic) bounds.insert(*field.ty, trait);
  }
}

// The body of an enum's `source` and `provide` methods.
void match_self(TokenBuffer& out, const Interp& arms) {
  static const Template kMatch("#[allow(deprecated)] match self { #arms }");
  kMatch.expand(out, {{"arms", arms}});
}

void insert_self_bounds(const Generics& generics, InferredBounds& bounds) {
  // Error requires Debug and Display of the type. In a generic type these may hold for some
  // arguments alone, so the impl is made conditional on `Self`; without type parameters the
  // compiler can check them directly.
  if (!generics.has_type_param()) return;
  TokenTree self_type = call_site_ident("Self");
  bounds.insert(self_type, Trait::Debug);
  bounds.insert(self_type, Trait::Display);
}

// The backtrace handed to the request, or its Option form, with the
// backtrace reached through `place`: `&self.member` in a struct, the pattern
// binding `backtrace` in an enum arm.
void self_provide(TokenBuffer& out, const Runtime& runtime, const Field& backtrace,
                  const Interp& place) {
  if (type_is_option(*backtrace.ty)) {
    static constexpr std::string_view kOptional =
        "if let ::core::option::Option::Some(backtrace) = #place { "
        "#zarnel::__private::provide_ref::<::std::backtrace::Backtrace>(request, "
        "backtrace); }";
    static const Template kOptionalForm = zarnel_form(kOptional);
    expand_runtime(runtime, out, Span::call_site(), kOptional, kOptionalForm, {{"place", place}});
    return;
  }
  static constexpr std::string_view kPlain =
      "#zarnel::__private::provide_ref::<::std::backtrace::Backtrace>(request, #place);";
  static const Template kPlainForm = zarnel_form(kPlain);
  expand_runtime(runtime, out, Span::call_site(), kPlain, kPlainForm, {{"place", place}});
}

// ---------------------------------------------------------------------------
// Structs.

void impl_struct(const Struct& input, Options options, const Runtime& runtime, TokenBuffer& out) {
  const TokenTree& ty = input.ident;
  const Generics& generics = *input.generics;
  SplitGenerics split(generics);
  const Opt<Transparent>& transparent = input.attrs.transparent;
  const Field* source = input.source_field();
  // Without `Error::provide` a backtrace field is only filled and shown.
  const Field* backtrace = options.provide ? input.backtrace_field() : nullptr;

  // The Error impl's where clause comes first in the output, so its bounds
  // are gathered before any of the impl is written.
  InferredBounds error_inferred_bounds;
  insert_source_bounds(runtime, transparent ? &input.fields[0] : nullptr, source,
                       error_inferred_bounds);
  insert_self_bounds(generics, error_inferred_bounds);
  TokenBuffer error_where_clause = error_inferred_bounds.augment_where_clause(generics);

  auto source_method_tokens = emit([&](TokenBuffer& o) {
    if (transparent) {
      static const Template kDynError("self.#member.as_dyn_error()");
      auto dyn_error = emit([&](TokenBuffer& d) {
        kDynError.expand_spanned(d, transparent->span, {{"member", input.fields[0].member}});
      });
      source_method(o, runtime,
                    emit([&](TokenBuffer& body) { forward_source(body, runtime, dyn_error); }));
    } else if (source) {
      static const Template kDynError("self.#source_member #asref.as_dyn_error()");
      auto dyn_error = emit([&](TokenBuffer& d) {
        kDynError.expand_spanned(d, source->source_span(),
                                 {{"source_member", source->member}, {"asref", AsRef{*source}}});
      });
      static const Template kSome("::core::option::Option::Some(#dyn_error)");
      source_method(o, runtime, emit([&](TokenBuffer& body) {
                      kSome.expand(body, {{"dyn_error", dyn_error}});
                    }));
    }
  });

  auto provide_method_tokens = emit([&](TokenBuffer& o) {
    if (!backtrace) return;
    static const Template kSelfFieldRef("&self.#member");
    auto place = emit([&](TokenBuffer& p) {
      kSelfFieldRef.expand(p, {{"member", backtrace->member}});
    });
    auto self_provide_tokens = emit([&](TokenBuffer& p) {
      if (!source || !(source->member == backtrace->member)) {
        self_provide(p, runtime, *backtrace, place);
      }
    });
    if (!source) {
      provide_method(o, runtime, self_provide_tokens);
      return;
    }
    TokenTree request = call_site_ident("request");
    auto source_provide = emit([&](TokenBuffer& p) {
      if (type_is_option(*source->ty)) {
        auto source_ref = emit([&](TokenBuffer& r) {
          kSelfFieldRef.expand(r, {{"member", source->member}});
        });
        provide_to_optional_source(p, source_ref, member_span(source->member), request);
      } else {
        static const Template kPlain("self.#source_member.zarnel_provide(#request);");
        kPlain.expand_spanned(p, member_span(source->member),
                              {{"source_member", source->member}, {"request", request}});
      }
    });
    static constexpr std::string_view kWithSource =
        "use #zarnel::__private::ZarnelProvide as _; #source_provide #self_provide";
    static const Template kWithSourceForm = zarnel_form(kWithSource);
    provide_method(o, runtime, emit([&](TokenBuffer& body) {
                     expand_runtime(runtime, body, Span::call_site(), kWithSource, kWithSourceForm,
                                    {{"source_provide", source_provide},
                                     {"self_provide", self_provide_tokens}});
                   }));
  });

  error_impl(out, runtime, ty, split, error_where_clause, source_method_tokens,
             provide_method_tokens);

  if (transparent || input.attrs.display) {
    ImpliedBounds transparent_implied;
    if (transparent) transparent_implied.insert({0, Trait::Display});
    InferredBounds display_inferred_bounds;
    insert_display_bounds(input.fields,
                          transparent ? transparent_implied : input.attrs.display->implied_bounds,
                          display_inferred_bounds);
    TokenBuffer display_where_clause = display_inferred_bounds.augment_where_clause(generics);
    auto display_body = emit([&](TokenBuffer& o) {
      if (transparent) {
        static const Template kTransparent(
            "::core::fmt::Display::fmt(&self.#only_field, __formatter)");
        kTransparent.expand(o, {{"only_field", input.fields[0].member}});
        return;
      }
      const Display& display = *input.attrs.display;
      static const Template kBody(
          "#use_as_display #[allow(unused_variables, deprecated)] "
          "let Self #pat = self; #display");
      kBody.expand(o, {{"use_as_display", UseAsDisplay{runtime, display.has_bonus_display}},
                       {"pat", FieldsPat{input.fields}},
                       {"display", display}});
    });
    static const Template kDisplayImpl(
        "#[automatically_derived] #[allow(unused_qualifications)] "
        "impl #impl_generics ::core::fmt::Display for #ty #ty_generics "
        "#display_where_clause { "
        "#[allow(clippy::used_underscore_binding)] "
        "fn fmt(&self, __formatter: &mut ::core::fmt::Formatter) -> "
        "::core::fmt::Result { #display_body } }");
    kDisplayImpl.expand(out, {{"impl_generics", split.impl_generics},
                              {"ty", ty},
                              {"ty_generics", split.ty_generics},
                              {"display_where_clause", display_where_clause},
                              {"display_body", display_body}});
  }

  if (const Field* from = input.from_field()) {
    from_impl(out, ty, split, unoptional(*from->ty), ty,
              FromInitializer{*from, input.distinct_backtrace_field()});
  }
}

// ---------------------------------------------------------------------------
// Enums.

void impl_enum(const Enum& input, Options options, const Runtime& runtime, TokenBuffer& out) {
  const TokenTree& ty = input.ident;
  const Generics& generics = *input.generics;
  SplitGenerics split(generics);
  const bool has_source = input.has_source();
  const TokenTree source_binding = call_site_ident("source");

  InferredBounds error_inferred_bounds;
  if (has_source) {
    for (const Variant& v : input.variants) {
      insert_source_bounds(runtime, v.attrs.transparent ? &v.fields[0] : nullptr, v.source_field(),
                           error_inferred_bounds);
    }
  }
  insert_self_bounds(generics, error_inferred_bounds);
  TokenBuffer error_where_clause = error_inferred_bounds.augment_where_clause(generics);

  auto source_arms = emit([&](TokenBuffer& arms) {
    for (const Variant& v : input.variants) {
      VariantPath path{ty, v};
      if (v.attrs.transparent) {
        static const Template kDynError("transparent.as_dyn_error()");
        auto dyn_error =
            emit([&](TokenBuffer& o) { kDynError.expand_spanned(o, v.attrs.transparent->span); });
        auto call = emit([&](TokenBuffer& o) { forward_source(o, runtime, dyn_error); });
        static const Template kArm("#path {#member: transparent} => #source_call,");
        kArm.expand(arms, {{"path", path}, {"member", v.fields[0].member}, {"source_call", call}});
      } else if (const Field* source = v.source_field()) {
        static const Template kDynError("#source #asref.as_dyn_error()");
        auto dyn_error = emit([&](TokenBuffer& o) {
          kDynError.expand_spanned(o, source->source_span(),
                                   {{"source", source_binding}, {"asref", AsRef{*source}}});
        });
        static const Template kArm(
            "#path {#source_member: source, ..} => "
            "::core::option::Option::Some(#dyn_error),");
        kArm.expand(arms,
                    {{"path", path}, {"source_member", source->member}, {"dyn_error", dyn_error}});
      } else {
        static const Template kArm("#path {..} => ::core::option::Option::None,");
        kArm.expand(arms, {{"path", path}});
      }
    }
  });
  auto source_method_tokens = emit([&](TokenBuffer& o) {
    if (!has_source) return;
    source_method(o, runtime, emit([&](TokenBuffer& body) { match_self(body, source_arms); }));
  });

  const TokenTree request = call_site_ident("request");
  const TokenTree backtrace_binding = call_site_ident("backtrace");
  // `source.zarnel_provide(request);` or its Option form, spanned at the
  // member; the binding, `request` and the Option's path (as in
  // forward_source) keep the call site.
  auto source_provide = [&](const Field& source, Span span) {
    return emit([&source, span, &source_binding, &request](TokenBuffer& o) {
      if (type_is_option(*source.ty)) {
        provide_to_optional_source(o, source_binding, span, request);
      } else {
        static const Template kPlain("#binding.zarnel_provide(#request);");
        kPlain.expand_spanned(o, span, {{"binding", source_binding}, {"request", request}});
      }
    });
  };
  auto self_provide_at_binding = [&](const Field& backtrace) {
    return emit([&backtrace, &backtrace_binding, &runtime](TokenBuffer& o) {
      self_provide(o, runtime, backtrace, backtrace_binding);
    });
  };
  auto provide_arms = emit([&](TokenBuffer& arms) {
    for (const Variant& v : input.variants) {
      VariantPath path{ty, v};
      const Field* backtrace = v.backtrace_field();
      const Field* source = v.source_field();
      if (backtrace && source && !backtrace->attrs.backtrace) {
        static constexpr std::string_view kArm =
            "#path { #backtrace_member: backtrace, #source_member: source, .. } "
            "=> { use #zarnel::__private::ZarnelProvide as _; #source_provide "
            "#self_provide }";
        static const Template kArmForm = zarnel_form(kArm);
        expand_runtime(runtime, arms, Span::call_site(), kArm, kArmForm,
                       {{"path", path},
                        {"backtrace_member", backtrace->member},
                        {"source_member", source->member},
                        {"source_provide", source_provide(*source, member_span(source->member))},
                        {"self_provide", self_provide_at_binding(*backtrace)}});
      } else if (backtrace && source && backtrace->member == source->member) {
        static constexpr std::string_view kArm =
            "#path { #backtrace_member: source, .. } => "
            "{ use #zarnel::__private::ZarnelProvide as _; #source_provide }";
        static const Template kArmForm = zarnel_form(kArm);
        expand_runtime(
            runtime, arms, Span::call_site(), kArm, kArmForm,
            {{"path", path},
             {"backtrace_member", backtrace->member},
             {"source_provide", source_provide(*source, member_span(backtrace->member))}});
      } else if (backtrace) {
        static const Template kArm(
            "#path { #backtrace_member: backtrace, .. } => { #self_provide }");
        kArm.expand(arms, {{"path", path},
                           {"backtrace_member", backtrace->member},
                           {"self_provide", self_provide_at_binding(*backtrace)}});
      } else {
        static const Template kArm("#path {..} => {}");
        kArm.expand(arms, {{"path", path}});
      }
    }
  });
  auto provide_method_tokens = emit([&](TokenBuffer& o) {
    if (!options.provide || !input.has_backtrace()) return;
    provide_method(o, runtime, emit([&](TokenBuffer& body) { match_self(body, provide_arms); }));
  });

  error_impl(out, runtime, ty, split, error_where_clause, source_method_tokens,
             provide_method_tokens);

  if (input.has_display()) {
    InferredBounds display_inferred_bounds;
    bool bonus = false;
    for (const Variant& v : input.variants) {
      if (v.attrs.display) {
        bonus = bonus || v.attrs.display->has_bonus_display;
        insert_display_bounds(v.fields, v.attrs.display->implied_bounds, display_inferred_bounds);
      } else {
        ImpliedBounds transparent_implied;
        transparent_implied.insert({0, Trait::Display});
        insert_display_bounds(v.fields, transparent_implied, display_inferred_bounds);
      }
    }
    TokenBuffer display_where_clause = display_inferred_bounds.augment_where_clause(generics);
    Opt<TokenTree> void_deref;
    if (input.variants.empty()) {
      void_deref = TokenTree::punct('*', Spacing::Alone, Span::call_site());
    }
    auto arms = emit([&](TokenBuffer& o) {
      for (const Variant& v : input.variants) {
        auto display = emit([&](TokenBuffer& d) {
          if (v.attrs.display) {
            to_tokens(*v.attrs.display, d);
            return;
          }
          static const Template kTransparent("::core::fmt::Display::fmt(#only_field, __formatter)");
          kTransparent.expand(d, {{"only_field", FieldBinding{v.fields[0].member}}});
        });
        static const Template kArm("#path #pat => #display,");
        kArm.expand(
            o, {{"path", VariantPath{ty, v}}, {"pat", FieldsPat{v.fields}}, {"display", display}});
      }
    });
    static const Template kDisplayImpl(
        "#[automatically_derived] #[allow(unused_qualifications)] "
        "impl #impl_generics ::core::fmt::Display for #ty #ty_generics "
        "#display_where_clause { "
        "fn fmt(&self, __formatter: &mut ::core::fmt::Formatter) -> "
        "::core::fmt::Result { #use_as_display "
        "#[allow(unused_variables, deprecated, clippy::used_underscore_binding)] "
        "match #void_deref self { #arms } } }");
    kDisplayImpl.expand(out, {{"impl_generics", split.impl_generics},
                              {"ty", ty},
                              {"ty_generics", split.ty_generics},
                              {"display_where_clause", display_where_clause},
                              {"use_as_display", UseAsDisplay{runtime, bonus}},
                              {"void_deref", void_deref},
                              {"arms", arms}});
  }

  for (const Variant& v : input.variants) {
    const Field* from = v.from_field();
    if (!from) continue;
    from_impl(out, ty, split, unoptional(*from->ty), VariantPath{ty, v},
              FromInitializer{*from, v.distinct_backtrace_field()});
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// The driver.

namespace {

// Models, validates and appends the impls to `out`, or returns the first
// error before writing anything.
Status expand_into(const Declaration& decl, Options options, TokenBuffer& out) {
  auto input = Input::from_tree(decl);
  if (!input) return input.take_error();
  ZARNEL_TRY(validate(input.value()));
  Runtime runtime;
  runtime.core_error = options.core_error;
  if (const Struct* s = input->as_struct()) {
    if (s->crate_path) runtime.path = crate_path_tokens(*s->crate_path);
    impl_struct(*s, options, runtime, out);
  } else {
    const Enum& e = *input->as_enum();
    if (e.crate_path) runtime.path = crate_path_tokens(*e.crate_path);
    impl_enum(e, options, runtime, out);
  }
  return ok_status();
}

// What a from field's type allows of a placeholder `From` impl.
enum class FromType {
  // Names no type parameter: the impl is the derive's own, and overlaps
  // only another spelling of the same type.
  Plain,
  // Names a type parameter: the derive's own impl too, but `From<T>` meets
  // any other `From` impl of the type where T is that impl's type.
  Generic,
  // Names `Self` or the type's own name, or holds `_` or `impl`, which an
  // impl header refuses (or which may be the standard library's
  // `From<T> for T`): no placeholder.
  Unusable,
};

FromType from_type_kind(const Type& ty, const TokenTree& self_name, const ParamsInScope& params) {
  bool unusable = false;
  bool generic = false;
  wire::walk_trees(
      ty.tokens.first, ty.tokens.last,
      [&](const TokenTree& t) {
        if (!t.is_ident()) return;
        const std::string_view text = t.text;
        generic = generic || params.contains(text);
        unusable = unusable || text == self_name.text ||
                   (!t.raw && (text == "Self" || text == "_" || text == "impl"));
      },
      [](const TokenTree&) {}, [] {});
  return unusable ? FromType::Unusable : generic ? FromType::Generic : FromType::Plain;
}

// `#[from]`, as the derive reads the attribute.
bool is_from_attr(const syntax::Attribute& attr) {
  const TokenTree* name = attr.path_ident();
  return name && !name->raw && name->text == "from" && attr.style == syntax::Attribute::Style::Path;
}

// The types that placeholder `From` impls convert from, so that a `?`
// relying on one still compiles after the derive's error: each `#[from]`
// field's (an Option's inner type, as the derive's own impl takes it), once
// by its text. A type that names a type parameter gets its impl only when
// it is the one `#[from]` type: `impl<E> From<E> for Wrapped<E>` is what the
// derive writes when it succeeds, and with no other `From` impl there is
// none to overlap. Two spellings of one type (`io::Error` and
// `std::io::Error`) give two impls that overlap, as the derive's own impls
// would.
Vec<const Type*> placeholder_from_types(const Declaration& decl) {
  Vec<const Type*> types;
  if (decl.kind == Declaration::Kind::Union) return types;
  const ParamsInScope params(decl.generics);
  HashIndex seen;      // positions in `types` by their text's hash
  size_t generic = 0;  // of `types`
  auto visit = [&](const syntax::Fields& fields) {
    for (const syntax::Field& field : fields.fields) {
      bool from = false;
      for (const syntax::Attribute& attr : field.attrs) from = from || is_from_attr(attr);
      if (!from || !field.ty) continue;
      const Type& ty = unoptional(*field.ty);
      const FromType kind = from_type_kind(ty, *decl.ident, params);
      if (kind == FromType::Unusable) continue;
      const uint64_t hash = text_hash(ty.tokens);
      bool again = false;
      for (HashIndex::Probe p = seen.probe(hash); p.more() && !again; p.next()) {
        again = text_equal(types[p.position()]->tokens, ty.tokens);
      }
      if (again) continue;
      seen.add(hash, types.size());
      types.push_back(&ty);
      generic += kind == FromType::Generic;
    }
  };
  if (decl.kind == Declaration::Kind::Struct) {
    visit(decl.fields);
  } else {
    for (const syntax::Variant& v : decl.variants) visit(v.fields);
  }
  if (generic == 0 || types.size() == 1) return types;
  Vec<const Type*> plain;
  for (const Type* ty : types) {
    if (from_type_kind(*ty, *decl.ident, params) == FromType::Plain) plain.push_back(ty);
  }
  return plain;
}

void write_fallback(const Declaration& decl, const Error& error, Options options,
                    TokenBuffer& out) {
  SplitGenerics split(decl.generics);
  TokenStream predicates;
  decl.generics.where_predicates_with_comma(predicates);
  const TokenTree& ty = *decl.ident;

  out.append(error.to_compile_error());
  // The runtime as far as the attributes tell, whatever the error was.
  Runtime runtime;
  runtime.core_error = options.core_error;
  runtime.path = find_crate_path(decl.attrs);
  static constexpr std::string_view kPlaceholder =
      "#[automatically_derived] #[allow(unused_qualifications)] "
      "impl #impl_generics #error_trait for #ty #ty_generics "
      "where #predicates for<'workaround> #ty #ty_generics: ::core::fmt::Debug, "
      "{}";
  expand_runtime(runtime, out, Span::call_site(), kPlaceholder,
                 error_trait_form(runtime, [] { return kPlaceholder; }),
                 {{"impl_generics", split.impl_generics},
                  {"ty", ty},
                  {"ty_generics", split.ty_generics},
                  {"predicates", predicates}});
  static const Template kDisplay(
      "#[automatically_derived] #[allow(unused_qualifications)] "
      "impl #impl_generics ::core::fmt::Display for #ty #ty_generics "
      "#where_clause { fn fmt(&self, __formatter: &mut ::core::fmt::Formatter) "
      "-> ::core::fmt::Result { ::core::unreachable!() } }");
  kDisplay.expand(out, {{"impl_generics", split.impl_generics},
                        {"ty", ty},
                        {"ty_generics", split.ty_generics},
                        {"where_clause", split.where_clause}});
  static const Template kFrom(
      "#[automatically_derived] #[allow(unused_qualifications)] "
      "impl #impl_generics ::core::convert::From<#from_type> for #ty #ty_generics "
      "#where_clause { fn from(_: #from_type) -> Self { ::core::unreachable!() } }");
  for (const Type* from_type : placeholder_from_types(decl)) {
    kFrom.expand(out, {{"impl_generics", split.impl_generics},
                       {"from_type", *from_type},
                       {"ty", ty},
                       {"ty_generics", split.ty_generics},
                       {"where_clause", split.where_clause}});
  }
}

// How many `#[from]` attributes the declaration's fields have.
size_t from_fields(const Declaration& decl) {
  size_t n = 0;
  auto visit = [&](const syntax::Fields& fields) {
    for (const syntax::Field& field : fields.fields) {
      for (const syntax::Attribute& attr : field.attrs) n += is_from_attr(attr);
    }
  };
  visit(decl.fields);
  for (const syntax::Variant& v : decl.variants) visit(v.fields);
  return n;
}

// The error for an answer past kMaxAnswerBytes, at the derive, with what
// made it so large where that is the `From` impls repeating many generics.
Error answer_too_large(const Declaration& decl) {
  std::string message = fill_message(
      Message::AnswerTooLarge, {decl.ident->ident_text(), std::to_string(kMaxAnswerBytes >> 20)});
  const size_t froms = from_fields(decl);
  const size_t params = decl.generics.params.size();
  if (froms < 2 || params < 2) {
    return Error::at(Span::call_site(), message + "; split the type into smaller ones");
  }
  message += " (each of its " + std::to_string(froms) + " `From` impls repeats all " +
             std::to_string(params) +
             " of its generic parameters); split the type into "
             "smaller ones, or convert with fewer `#[from]` fields";
  return Error::at(Span::call_site(), std::move(message));
}

// Runs `write` with `out` limited to kMaxAnswerBytes more; past that, drops
// what it wrote and returns false.
template <class Write>
bool within_bound(TokenBuffer& out, const Write& write) {
  const size_t start = out.bytes().size();
  const size_t limit = out.limit();
  out.set_limit(limit - start > kMaxAnswerBytes ? start + kMaxAnswerBytes : limit);
  bool written = true;
  try {
    write();
  } catch (const TokenBuffer::Full&) {
    out.truncate(start);
    written = false;
  }
  out.set_limit(limit);
  return written;
}

// expand_into within the answer's bound: an answer past it is an error.
Status expand_bounded(const Declaration& decl, Options options, TokenBuffer& out) {
  Status status = ok_status();
  if (!within_bound(out, [&] { status = expand_into(decl, options, out); })) {
    return answer_too_large(decl);
  }
  return status;
}

// The error and its placeholder impls, or the error alone where they would
// pass the answer's bound.
void write_fallback_bounded(const Declaration& decl, const Error& error, Options options,
                            TokenBuffer& out) {
  if (!within_bound(out, [&] { write_fallback(decl, error, options, out); })) {
    out.append(error.to_compile_error());
  }
}

}  // namespace

Result<TokenBuffer> try_expand(const Declaration& decl, Options options) {
  TokenBuffer out;
  ZARNEL_TRY(expand_bounded(decl, options, out));
  return out;
}

TokenBuffer fallback(const Declaration& decl, Error error, Options options) {
  TokenBuffer out;
  write_fallback_bounded(decl, error, options, out);
  return out;
}

void derive(const Declaration& decl, TokenBuffer& out, Options options) {
  if (Status error = expand_bounded(decl, options, out)) {
    write_fallback_bounded(decl, *error, options, out);
  }
}

TokenBuffer derive(const Declaration& decl, Options options) {
  TokenBuffer out;
  derive(decl, out, options);
  return out;
}

}  // namespace zarnel
