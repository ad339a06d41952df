/*
 * Checks which helper attributes may stand together on a parsed struct or enum, and returns an
 * error placed at the offending tokens. An enum checks its own attributes, then its variants in
 * turn, then its from types across variants. Structs and variants share validate_fields_owner,
 * which goes from the owner's attributes to the fields as a group and then to single fields. The
 * order of these steps decides which error is reported when several apply.
 */
#include "src/valid.h"

#include <string>

#include "core/limits.h"
#include "core/vec.h"
#include "src/generics.h"
#include "src/prop.h"

namespace zarnel {

using syntax::GenericArgument;
using syntax::Type;

Status validate(const Input& input) {
  if (const Struct* s = input.as_struct()) return validate(*s);
  // An input that is not a struct must be an enum, as the pointer is not tested.
  return validate(*input.as_enum());
}

namespace {

// The rules a struct and a variant share; they differ only in where the
// field-count error points and in the source message.
Status validate_fields_owner(const Attrs& attrs, const Vec<Field>& fields,
                             const syntax::Tokens& count_anchor, Message source_message) {
  ZARNEL_TRY(check_non_field_attrs(attrs));
  if (attrs.transparent) {
    if (fields.size() != 1) {
      return count_anchor.error(Message::TransparentFieldCount);
    }
    // Exactly one field is left here, so this looks at that field alone.
    for (const Field& f : fields) {
      if (f.attrs.source) return f.attrs.source->error(source_message);
    }
  }
  ZARNEL_TRY(check_field_attrs(fields));
  for (const Field& f : fields) ZARNEL_TRY(validate(f));
  return ok_status();
}

}  // namespace

Status validate(const Struct& s) {
  syntax::Tokens anchor;
  // Without the transparent attribute the anchor stays empty, which is fine because the field
  // count is checked only for transparent owners.
  if (s.attrs.transparent) anchor = s.attrs.transparent->original->tokens;
  return validate_fields_owner(s.attrs, s.fields, anchor, Message::TransparentStructSource);
}

Status validate(const Variant& v) {
  return validate_fields_owner(v.attrs, v.fields, v.original->tokens,
                               Message::TransparentVariantSource);
}

Status validate(const Enum& e) {
  ZARNEL_TRY(check_non_field_attrs(e.attrs));
  const bool has_display = e.has_display();
  for (const Variant& v : e.variants) {
    ZARNEL_TRY(validate(v));
    // One variant with a message obliges the others: each needs its own message or must be
    // transparent. The variant's own errors come first.
    if (has_display && !v.attrs.display && !v.attrs.transparent) {
      return v.original->tokens.error(Message::MissingDisplay);
    }
  }
  // Source types are the same when their tokens print the same text.
  TextKeys from_types;
  for (const Variant& v : e.variants) {
    const Field* from = v.from_field();
    if (!from) continue;
    // Each from field leads to a From impl for its type, and two impls for one type would conflict
    // in the generated Rust. Looking up before adding also keeps the rule of TextKeys that an
    // added text is new.
    if (from_types.find(from->ty->tokens)) {
      return from->original->tokens.error(Message::SameFromType);
    }
    from_types.add(from->ty->tokens);
  }
  return ok_status();
}

Status validate(const Field& f) {
  if (f.attrs.display) {
    return f.attrs.display->original->error(Message::DisplayOnField);
  }
  return ok_status();
}

// Applies to structs, enums and variants alike: from, source and backtrace belong on fields, and a
// type or variant either forwards its display or writes its own.
Status check_non_field_attrs(const Attrs& attrs) {
  if (attrs.from) {
    return attrs.from->error(Message::FromNotOnField);
  }
  if (attrs.source) {
    return attrs.source->error(Message::SourceNotOnField);
  }
  if (attrs.backtrace) {
    return attrs.backtrace->error(Message::BacktraceNotOnField);
  }
  if (attrs.display && attrs.transparent) {
    return attrs.display->original->error(Message::TransparentAndDisplay);
  }
  return ok_status();
}

Status check_field_attrs(const Vec<Field>& fields) {
  const Field* from = nullptr;
  const Field* source = nullptr;
  const Field* backtrace = nullptr;
  // Also set by a field whose type is Backtrace, whereas `backtrace` is set only by the attribute.
  bool has_backtrace = false;
  for (const Field& f : fields) {
    if (f.attrs.from) {
      if (from) return f.attrs.from->error(Message::DuplicateFrom);
      from = &f;
    }
    if (f.attrs.source) {
      if (source) return f.attrs.source->error(Message::DuplicateSource);
      source = &f;
    }
    if (f.attrs.backtrace) {
      if (backtrace) {
        return f.attrs.backtrace->error(Message::DuplicateBacktrace);
      }
      backtrace = &f;
      has_backtrace = true;
    }
    if (f.attrs.transparent) {
      return f.attrs.transparent->original->error(Message::TransparentOnField);
    }
    if (f.is_backtrace()) has_backtrace = true;
  }
  // A from field is also the source, so an explicit source attribute may only sit on that same
  // field.
  if (from && source && !same_member(*from, *source)) {
    return from->attrs.from->error(Message::FromNotSource);
  }
  if (from) {
    // A From impl receives one value, so beside the from field there is room only for a backtrace.
    // `#[from] e` with a field of type Backtrace allows 2 fields; a from field that also carries
    // the backtrace attribute allows 1.
    size_t max_fields =
        backtrace ? (same_member(*from, *backtrace) ? 1 : 2) : (has_backtrace ? 2 : 1);
    if (fields.size() > max_fields) {
      return from->attrs.from->error(Message::FromWithOtherFields);
    }
  }
  // If both are set they are the same field by now. A field that is the source only through its
  // name is not checked here.
  const Field* checked = source ? source : from;
  if (checked && contains_non_static_lifetime(*checked->ty)) {
    return checked->original->ty_tokens.error(Message::NonStaticSource);
  }
  return ok_status();
}

bool same_member(const Field& a, const Field& b) {
  // One field list never mixes named and positional members.
  return a.member == b.member;
}

namespace {

// A null lifetime, as in `&T`, does not count as non-static. The text is compared without its
// apostrophe.
bool non_static(const TokenTree* lifetime) { return lifetime && lifetime->text != "static"; }

bool contains_non_static_at(const Type& ty, uint32_t depth) {
  // Bounds the recursion; a type nested deeper than this is reported as having no such lifetime.
  if (depth > kMaxDepth) return false;
  switch (ty.kind) {
    case Type::Kind::Path: {
      // Reads the last segment without a test, so a path type must have at least one. For
      // `Box<Foo<'a>>` the type argument `Foo<'a>` is visited at depth 1, where the lifetime `a`
      // gives true.
      const syntax::PathSegment& last = ty.path.segments.back();
      if (last.args_kind != syntax::PathSegment::Args::Angle) return false;
      for (const GenericArgument& arg : last.args) {
        if (arg.kind == GenericArgument::Kind::Lifetime && non_static(arg.lifetime)) {
          return true;
        }
        if (arg.kind == GenericArgument::Kind::Type && arg.type &&
            contains_non_static_at(*arg.type, depth + 1)) {
          return true;
        }
      }
      return false;
    }
    // Only the reference's own lifetime is tested; the type behind it is not visited.
    case Type::Kind::Reference: return non_static(ty.lifetime);
    default: return false;
  }
}

}  // namespace

bool contains_non_static_lifetime(const Type& ty) { return contains_non_static_at(ty, 0); }

}  // namespace zarnel
