// Cutting a large source file into pieces that lex on their own.
//
// A 50 MB file lexed whole costs far more memory in tokens and span records
// than in text. Items are independent, so the expander lexes and expands one
// piece at a time and drops its tokens before the next. A cut is only made at
// the start of a line that follows an item's end (a `;` or `}` at nesting
// depth 0, outside comments and literals), so every piece is a run of whole
// items and lexes to exactly the tokens that the same text yields in place.
#pragma once

#include <cstddef>
#include <string_view>

namespace zarnel::tool {

// Where the piece that starts at `from` ends: the first safe cut at least
// `target` bytes after `from`, or the end of the text when there is none.
// `from` must be 0 or a cut returned earlier. Once the text turns out
// unbalanced (a closing delimiter with nothing open), no later cut is made,
// so the lexer sees the fault in context.
size_t next_cut(std::string_view text, size_t from, size_t target);

}  // namespace zarnel::tool
