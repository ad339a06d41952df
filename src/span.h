// Spans of field members.
#pragma once

#include "core/token.h"
#include "src/ast.h"

namespace zarnel {

// The identifier's span, or the span stored with a position.
Span member_span(const FieldMember& member);

}  // namespace zarnel
