// The Rust the engine writes itself, back to tokens: its templates, and the
// TEXT runs of its answers (core/wire.h), which are template tokens printed.
// That text is ASCII and plain (identifiers, lifetimes, puncts, delimiters,
// numbers, string and character literals, no comments), so the derive needs
// no lexer for source files and none of their Unicode tables; the full
// lexer (text/lexer.h) serves the expander and the tests.
//
// Its twin is text/lexer.cpp: on the engine's own text the two must give
// the same tokens, and tests/lexer_test.cpp holds them to that on every
// template and constant the derive's sources hold.
#pragma once

#include <string>
#include <string_view>

#include "core/token.h"

namespace zarnel {

// Lexes `text` into `out` as the full lexer would, every token with the
// call-site span and puncts Joint exactly when an operator character
// follows. False, with `error` set and `out` unspecified, for anything the
// engine never writes: a byte outside ASCII but in a literal, a comment, a prefixed or raw
// string, an unbalanced delimiter, an unclosed literal.
bool lex_own_text(std::string_view text, TokenStream& out, std::string& error);

// The tokens of one of the engine's constants; none for text that does not
// lex (the expansion tests would show it).
TokenStream own_tokens(std::string_view text);

}  // namespace zarnel
