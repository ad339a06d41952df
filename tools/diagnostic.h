// Diagnostics in the compiler's own layout: the compile errors found in an
// expansion, and how a message at a source range is printed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/token.h"

namespace zarnel::tool {

enum class MessageFormat { Human, Short };

// One `::core::compile_error!{"..."}` of an expansion: its message (the
// literal's value) and the spans of the path (start) and literal (end).
struct CompileError {
  std::string message;
  Span start;
  Span end;
};

// The compile errors among the top-level trees of `answer`, in order.
std::vector<CompileError> compile_errors(const TokenStream& answer);

// The value of a string literal token as written: plain (with escapes) or
// raw; anything else is returned as written.
std::string string_literal_value(std::string_view literal);

// Where a diagnostic points, in the terms it is printed in.
struct Location {
  std::string_view file;
  uint32_t line = 0;  // 1-based
  uint32_t col = 0;   // 1-based, in characters
  std::string_view source_line;
  uint32_t width = 1;  // characters to underline, at least 1
};

// Appends `error: MESSAGE` with its location: in the human format the arrow,
// the source line in a numbered gutter and a caret underline, then a blank
// line; in the short format `FILE:LINE:COL: error: MESSAGE`. `color` adds the
// compiler's terminal colours.
void render_error(std::string& out, std::string_view message, const Location& at,
                  MessageFormat format, bool color);

// Number of characters in UTF-8 text.
uint32_t char_count(std::string_view text);

}  // namespace zarnel::tool
