// Tokens to text.
#pragma once

#include <string>
#include <string_view>

#include "core/text_pieces.h"
#include "core/token.h"
#include "core/vec.h"

namespace zarnel {

// The canonical text of a stream: depends only on the tokens (never on spans),
// so it serves as a comparison key for types and bounds. Trees are separated
// by one space except between a Joint punct and a following punct, and after
// a lifetime's quote; groups print as their delimiters around their contents;
// a None-delimited group prints its contents.
std::string to_text(const TokenStream& tokens);
void append_text(std::string& out, const TokenStream& tokens);

// A readable layout of generated items for people: conventional Rust spacing,
// a line break after `;` and around brace groups, four-space indentation.
std::string to_source(const TokenStream& tokens);

}  // namespace zarnel
