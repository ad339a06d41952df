// Field roles: which field is the from field, the source, the backtrace.
// Pure reads of the model; the methods on Struct, Variant, Enum and Field
// declared in src/ast.h are defined here too.
#pragma once

#include "core/syntax.h"
#include "core/vec.h"
#include "src/ast.h"

namespace zarnel {

const Field* from_field(const Vec<Field>& fields);
const Field* source_field(const Vec<Field>& fields);
const Field* backtrace_field(const Vec<Field>& fields);
const Field* distinct_backtrace_field(const Field& backtrace_field, const Field* from_field);
bool type_is_backtrace(const syntax::Type& ty);

}  // namespace zarnel
