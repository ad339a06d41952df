// The input model: the error type as the derive sees it. Records refer into
// the declaration tree, which outlives them; they own only their attribute
// records, identifiers and field lists.
#pragma once

#include <cstdint>
#include <string>

#include "core/result.h"
#include "core/syntax.h"
#include "core/token.h"
#include "core/vec.h"
#include "src/attr.h"

namespace zarnel {

class ParamsInScope;

// How generated code names a field: its identifier, or its position.
struct FieldMember {
  enum class Kind : uint8_t { Named, Unnamed };
  Kind kind = Kind::Named;
  // Named: the field's identifier (raw stays raw), in the declaration.
  const TokenTree* ident = nullptr;
  uint32_t index = 0;  // Unnamed: the position
  Span span;           // Unnamed: the span the position carries

  // `ident` must outlive the member: the declaration's own token.
  static FieldMember named(const TokenTree& ident);
  static FieldMember unnamed(uint32_t index, Span span);

  bool is_named() const { return kind == Kind::Named; }
  // Equal by text (raw prefix counts) or by number; spans never count.
  friend bool operator==(const FieldMember& a, const FieldMember& b);
};

// An identifier member prints as itself; a position as an unsuffixed
// integer literal with the position's span (`self.0`).
void to_tokens(const FieldMember& member, TokenBuffer& out);

struct Field {
  const syntax::Field* original = nullptr;
  Attrs attrs;
  FieldMember member;
  const syntax::Type* ty = nullptr;
  bool contains_generic = false;

  static Result<Field> from_tree(uint32_t index, const syntax::Field& node,
                                 const ParamsInScope& scope, Span span);
  static Result<Vec<Field>> multiple_from_tree(const syntax::Fields& fields,
                                               const ParamsInScope& scope, Span span);

  // Field roles (prop).
  bool is_backtrace() const;
  Span source_span() const;
};

struct Variant {
  const syntax::Variant* original = nullptr;
  Attrs attrs;                       // after inheritance from the enum
  const TokenTree* ident = nullptr;  // the declaration's
  Vec<Field> fields;

  static Result<Variant> from_tree(const syntax::Variant& node, const ParamsInScope& scope,
                                   Span span);

  const Field* from_field() const;
  const Field* source_field() const;
  const Field* backtrace_field() const;
  const Field* distinct_backtrace_field() const;
};

struct Struct {
  Attrs attrs;
  const syntax::Attribute* crate_path = nullptr;  // #[error(crate = path)]
  TokenTree ident;
  const syntax::Generics* generics = nullptr;
  Vec<Field> fields;

  static Result<Struct> from_tree(const syntax::Declaration& decl);

  const Field* from_field() const;
  const Field* source_field() const;
  const Field* backtrace_field() const;
  const Field* distinct_backtrace_field() const;
};

struct Enum {
  Attrs attrs;                                    // as written on the enum; never rewritten
  const syntax::Attribute* crate_path = nullptr;  // #[error(crate = path)]
  TokenTree ident;
  const syntax::Generics* generics = nullptr;
  Vec<Variant> variants;

  static Result<Enum> from_tree(const syntax::Declaration& decl);

  bool has_source() const;
  bool has_backtrace() const;
  bool has_display() const;
};

// A struct or an enum: a union tagged by `is_enum_` rather than a
// std::variant, whose machinery costs far more to compile than these few
// members.
class Input {
 public:
  Input(Input&& other);
  Input& operator=(Input&&) = delete;
  ~Input();

  // The one it is; the other is null.
  const Struct* as_struct() const { return is_enum_ ? nullptr : &struct_; }
  const Enum* as_enum() const { return is_enum_ ? &enum_ : nullptr; }

  static Result<Input> from_tree(const syntax::Declaration& decl);

 private:
  // An empty struct or enum, read in place.
  explicit Input(bool is_enum);

  union {
    Struct struct_;
    Enum enum_;
  };
  bool is_enum_;
};

}  // namespace zarnel
