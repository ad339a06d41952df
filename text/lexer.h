// Rust source text to tokens, as the host compiler's proc-macro interface
// delivers them for a crate of a given edition: doc comments become
// #[doc = r"..."] attributes, lifetimes become a joint '\'' punct and an
// identifier, multi-character operators become single-character puncts with
// Joint spacing. Editions differ in what touches what (core/edition.h):
// before 2021 `impl#x`, `x"y"`, `'a#b`, `c"s"` and `'r#a` are two or three
// tokens, from 2021 reserved prefixes, C strings and raw lifetimes; 2024
// reserves `#"` and `##`.
//
// Its twin is core/own_text.h, the small lexer of the engine's own text that
// the derive compiles instead of this one; tests/lexer_test.cpp holds the two
// to the same tokens on every template the derive holds.
#pragma once

#include <string>
#include <string_view>

#include "core/edition.h"
#include "core/opt.h"
#include "core/token.h"
#include "text/source_map.h"

namespace zarnel {

struct LexError {
  std::string message;
  uint32_t offset = 0;  // byte offset of the offending character
  LineCol pos;          // its line and column
  // For text that lexes in earlier editions: the edition that reserved it
  // (Edition::Any for an error in every edition).
  Edition reserved_since = Edition::Any;
};

struct LexResult {
  TokenStream tokens;
  Opt<LexError> error;  // set when the text does not lex
  bool ok() const { return !error.has_value(); }
};

// Lexes the text of file `file` of `map` as `edition` has it, registering
// one span per token (three per group: whole, open, close).
// Edition::Any reads as 2021.
LexResult lex_file(SourceMap& map, uint32_t file, Edition edition = Edition::E2021);

// Lexes text with every token carrying the call-site span (templates, tests).
LexResult lex_text(std::string_view text, Edition edition = Edition::E2021);

}  // namespace zarnel
