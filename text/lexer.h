// Rust 2021 source text to tokens, as the host compiler's proc-macro
// interface delivers them: doc comments become #[doc = r"..."] attributes,
// lifetimes become a joint '\'' punct and an identifier, multi-character
// operators become single-character puncts with Joint spacing.
//
// Its twin is core/own_text.h, the small lexer of the engine's own text that
// the derive compiles instead of this one; tests/lexer_test.cpp holds the two
// to the same tokens on every template the derive holds.
#pragma once

#include <string>
#include <string_view>

#include "core/opt.h"
#include "text/source_map.h"
#include "core/token.h"

namespace zarnel {

struct LexError {
  std::string message;
  uint32_t offset = 0;  // byte offset of the offending character
  LineCol pos;          // its line and column
};

struct LexResult {
  TokenStream tokens;
  Opt<LexError> error;  // set when the text does not lex
  bool ok() const { return !error.has_value(); }
};

// Lexes the text of file `file` of `map`, registering one span per token
// (three per group: whole, open, close).
LexResult lex_file(SourceMap& map, uint32_t file);

// Lexes text with every token carrying the call-site span (templates, tests).
LexResult lex_text(std::string_view text);

}  // namespace zarnel
