// Field names inside format strings: `{path}`, `{0}`, `{code:x}` become named
// arguments of the write macro bound to the fields (Display::expand_shorthand
// is implemented here).
#pragma once

#include <string>
#include <string_view>

#include "core/syntax.h"
#include "core/token.h"
#include "core/vec.h"

namespace zarnel {

// Identifiers named explicitly as `, name = ...` at the top level of the
// format arguments, in order, compared by text.
Vec<std::string> explicit_named_args(syntax::Cursor& reader);

// Takes the leading ASCII digits off `read`.
std::string take_int(std::string_view& read);

// Takes a leading `r#` and the identifier characters after it: ASCII
// letters, digits and `_`, and any other XID_Continue character.
std::string take_ident(std::string_view& read);

}  // namespace zarnel
