// The helper attributes #[error(...)], #[source], #[backtrace], #[from]: their
// records, the reader that fills them from an item's attribute list, the
// scanner of format arguments, and the token forms of a display and of a
// formatting trait.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "core/box.h"
#include "core/opt.h"
#include "core/result.h"
#include "core/small_vec.h"
#include "core/syntax.h"
#include "core/token.h"
#include "core/token_buffer.h"
#include "core/vec.h"

namespace zarnel {

struct Field;

// A formatting trait named by a format placeholder, in the order that fixes
// the order of inferred bounds.
enum class Trait : uint8_t {
  Debug,
  Display,
  Octal,
  LowerHex,
  UpperHex,
  Pointer,
  Binary,
  LowerExp,
  UpperExp,
};

// `::core::fmt::Name`, call-site spans; both forms are the same tokens.
void to_tokens(Trait trait, TokenBuffer& out);
TokenStream trait_path(Trait trait);

// (field index, trait), ordered by index then trait.
using ImpliedBound = std::pair<size_t, Trait>;

// An ordered set of implied bounds, kept as a sorted array: these sets are
// tiny and walked in order. The few bounds of a usual display stay inline,
// so building and copying a set allocates nothing; larger sets move to the
// heap.
class ImpliedBounds {
 public:
  void insert(ImpliedBound b);
  const ImpliedBound* begin() const { return bounds_.begin(); }
  const ImpliedBound* end() const { return bounds_.end(); }
  size_t size() const { return bounds_.size(); }
  bool empty() const { return bounds_.empty(); }

 private:
  SmallVec<ImpliedBound, 4> bounds_;
};

// A named argument that the format-string shorthand adds for a field:
// `, binding = local`, and `.as_display()` after it for a field shown as
// `{name}` alone. The local is the binding's source: `name` itself, `_0` or
// `_x` under `field__0` and `field__x`, or the raw `r#type` under `r_type`.
//
// The local resolves names where the field's own binding in the pattern
// does (`resolved`), while it stays located at the format string: a message
// written in one macro context may name fields declared in another.
struct NamedArg {
  enum class Local : uint8_t { Same, FieldPrefixed, Raw };
  std::string binding;
  Span resolved{};  // the field's binding; 0 for a name that is no field
  Local local = Local::Same;
  bool comma = true;  // false right after a trailing comma of the arguments
  bool as_display = false;
};

// One #[error("...", args...)].
struct Display {
  const syntax::Attribute* original = nullptr;
  TokenTree fmt;     // the format string literal
  TokenStream args;  // from the comma after the literal on; may be empty
  // The identifiers that `.name` and `.N` in `args` became, by their spans:
  // once the fields are known they resolve where the fields' bindings do.
  Vec<Span> member_refs;
  // Added by expand_shorthand; they follow `args` and carry fmt's span.
  Vec<NamedArg> named_args;
  bool requires_fmt_machinery = false;
  bool has_bonus_display = false;
  ImpliedBounds implied_bounds;

  // Rewrites field names in the format string into named arguments (fmt).
  void expand_shorthand(const Vec<Field>& fields);
};

// `::core::write!(__formatter, #fmt #args #named_args)` or
// `__formatter.write_str(#fmt)`.
void to_tokens(const Display& display, TokenBuffer& out);

// The arguments after the format string: `args`, then the named ones.
void append_format_args(const Display& display, TokenBuffer& out);

// One #[error(transparent)].
struct Transparent {
  const syntax::Attribute* original = nullptr;
  Span span;  // the `transparent` keyword
};

// The helper attributes found on one item.
// An optional value kept behind a pointer, copied with its value. Every
// field and variant record holds an `Attrs`, and few fields carry a display:
// held inline, the display would make each of them about 200 bytes larger,
// which is most of the model's memory for a large enum or struct.
template <class T>
class Boxed {
 public:
  Boxed() = default;
  Boxed(const Boxed& other) : p_(other.p_ ? new T(*other.p_) : nullptr) {}
  Boxed(Boxed&&) noexcept = default;
  Boxed& operator=(const Boxed& other) {
    if (this != &other) p_.reset(other.p_ ? new T(*other.p_) : nullptr);
    return *this;
  }
  Boxed& operator=(Boxed&&) noexcept = default;

  explicit operator bool() const { return static_cast<bool>(p_); }
  T& operator*() const { return *p_; }
  T* operator->() const { return p_.get(); }
  T& emplace() {
    p_.reset(new T());
    return *p_;
  }

 private:
  Box<T> p_;
};

struct Attrs {
  Boxed<Display> display;
  const syntax::Attribute* source = nullptr;
  const syntax::Attribute* backtrace = nullptr;
  const syntax::Attribute* from = nullptr;
  Opt<Transparent> transparent;

  // The format string's span, else the `transparent` keyword's (ast).
  Opt<Span> span() const;
};

// Reads an item's attribute list; the first error ends the reading. The
// struct or enum itself is read with `crate_path`, where an
// #[error(crate = path)] goes (crate_path_tokens): it names the runtime for
// the whole derive, so on any other item it is an error. (Kept apart from
// `Attrs`, which every field holds.)
Result<Attrs> get(const Vec<syntax::Attribute>& attributes);
// The same into `attrs`, a fresh record, where it is to stay.
Status get(const Vec<syntax::Attribute>& attributes, Attrs& attrs,
           const syntax::Attribute** crate_path = nullptr);

// Reads one attribute whose path is `error` into `attrs` (`crate_path` as
// for `get`).
Status parse_error_attribute(Attrs& attrs, const syntax::Attribute& attribute,
                             const syntax::Attribute** crate_path = nullptr);

// The path of a well-formed #[error(crate = path)], as written.
syntax::Tokens crate_path_tokens(const syntax::Attribute& attribute);
// The path of the first well-formed #[error(crate = path)] in the list, if
// any: for code written after an error, when the list may not read whole.
Opt<syntax::Tokens> find_crate_path(const Vec<syntax::Attribute>& attributes);

// The custom keyword `transparent` of the attribute arguments.
bool peek_transparent(const syntax::Cursor& reader);
Result<Span> parse_transparent(syntax::Cursor& reader);

// Copies format arguments, rewriting the `.field` / `.0` shorthand where an
// expression can begin; the span of each identifier a shorthand became goes
// into `member_refs`.
Result<TokenStream> parse_token_expr(syntax::Cursor& reader, bool begin_expr,
                                     Vec<Span>& member_refs);

}  // namespace zarnel
