/*
 * Locates a named or positional field member; Field::source_span falls back on it.
 */
#include "src/span.h"

namespace zarnel {

Span member_span(const FieldMember& member) {
  return member.is_named() ? member.ident->span : member.span;
}

}  // namespace zarnel
