/*
 * Picks out the fields that act as the from field, the source and the backtrace, and answers
 * enum-wide questions from those picks. The free functions scan a field list in declaration order
 * and return a pointer into it, or null when no field fits. A macro gives Struct and Variant the
 * same methods on top of them, and the Enum queries fold over the variants.
 */
#include "src/prop.h"

#include "core/vec.h"
#include "src/span.h"

namespace zarnel {

const Field* from_field(const Vec<Field>& fields) {
  for (const Field& f : fields) {
    if (f.attrs.from) return &f;
  }
  return nullptr;
}

const Field* source_field(const Vec<Field>& fields) {
  for (const Field& f : fields) {
    if (f.attrs.from || f.attrs.source) return &f;
  }
  // A second pass, so an attribute on a later field wins over an earlier field merely named
  // `source`. The raw spelling `r#source` does not count.
  for (const Field& f : fields) {
    if (f.member.is_named() && !f.member.ident->raw && f.member.ident->text == "source") {
      return &f;
    }
  }
  return nullptr;
}

const Field* backtrace_field(const Vec<Field>& fields) {
  for (const Field& f : fields) {
    if (f.attrs.backtrace) return &f;
  }
  for (const Field& f : fields) {
    if (f.is_backtrace()) return &f;
  }
  return nullptr;
}

const Field* distinct_backtrace_field(const Field& backtrace_field, const Field* from_field) {
  // Null when the from field is itself the backtrace, so a caller never handles one field twice.
  if (from_field && from_field->member == backtrace_field.member) return nullptr;
  return &backtrace_field;
}

bool type_is_backtrace(const syntax::Type& ty) {
  if (!ty.is_path() || ty.path.segments.empty()) return false;
  // Only the last segment decides: `std::backtrace::Backtrace` and `Backtrace<>` match,
  // `Backtrace<T>` does not.
  const syntax::PathSegment& last = ty.path.segments.back();
  if (!last.ident->is_keyword("Backtrace")) return false;
  switch (last.args_kind) {
    case syntax::PathSegment::Args::None: return true;
    case syntax::PathSegment::Args::Angle: return last.args.empty();
    case syntax::PathSegment::Args::Paren: return false;
  }
  return false;
}

bool Field::is_backtrace() const { return type_is_backtrace(*ty); }

Span Field::source_span() const {
  if (attrs.source) return attrs.source->path_ident()->span;
  if (attrs.from) return attrs.from->path_ident()->span;
  return member_span(member);
}

// The `zarnel::` qualifier is needed: inside a member function the bare name would find the
// member, which takes no arguments.
#define ZARNEL_FIELD_ROLES(Record)                                                         \
  const Field* Record::from_field() const { return zarnel::from_field(fields); }           \
  const Field* Record::source_field() const { return zarnel::source_field(fields); }       \
  const Field* Record::backtrace_field() const { return zarnel::backtrace_field(fields); } \
  const Field* Record::distinct_backtrace_field() const {                                  \
    const Field* backtrace = backtrace_field();                                            \
    if (!backtrace) return nullptr;                                                        \
    return zarnel::distinct_backtrace_field(*backtrace, from_field());                     \
  }

ZARNEL_FIELD_ROLES(Struct)
ZARNEL_FIELD_ROLES(Variant)
#undef ZARNEL_FIELD_ROLES

bool Enum::has_source() const {
  for (const Variant& v : variants) {
    if (v.source_field() || v.attrs.transparent) return true;
  }
  return false;
}

bool Enum::has_backtrace() const {
  for (const Variant& v : variants) {
    if (v.backtrace_field()) return true;
  }
  return false;
}

bool Enum::has_display() const {
  if (attrs.display || attrs.transparent) return true;
  for (const Variant& v : variants) {
    if (v.attrs.display) return true;
  }
  // Reached only when no variant has a message of its own. An enum without variants passes this
  // loop and so counts as having a display.
  for (const Variant& v : variants) {
    if (!v.attrs.transparent) return false;
  }
  return true;
}

}  // namespace zarnel
