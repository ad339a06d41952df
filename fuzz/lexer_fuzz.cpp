// The lexer on arbitrary bytes: text without a file (`lex_text`) and a file
// of a source map (`lex_file`). Whatever the bytes, lexing ends with tokens
// or one error inside the text; tokens carry spans that lie inside the text;
// printing them, canonically or laid out for people, gives text that lexes
// back to the same tokens.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/common.h"
#include "text/lexer.h"
#include "text/printer.h"
#include "text/source_map.h"

namespace {

using namespace zarnel;

void check_span(const SourceMap& map, Span span, size_t size) {
  const SpanInfo* info = map.info(span);
  fuzz::check(info != nullptr, "a lexed token has no span");
  fuzz::check(info->lo <= info->hi && info->hi <= size, "span outside the text");
  fuzz::check(info->start.line >= 1 && info->start.col >= 1 &&
                  (info->start.line < info->end.line ||
                   (info->start.line == info->end.line && info->start.col <= info->end.col)),
              "span positions out of order");
}

void check_spans(const SourceMap& map, const TokenStream& s, size_t size) {
  for (const TokenTree& t : s) {
    check_span(map, t.span, size);
    if (t.is_group()) {
      check_span(map, t.open, size);
      check_span(map, t.close, size);
      check_spans(map, t.stream, size);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  LexResult plain = lex_text(text);
  if (plain.error) {
    fuzz::check(!plain.error->message.empty(), "lex error without a message");
    fuzz::check(plain.error->offset <= size, "lex error offset past the end");
  }

  SourceMap map;
  uint32_t file = map.add_file("fuzz.rs", std::string(text));
  LexResult mapped = lex_file(map, file);
  fuzz::check(mapped.ok() == plain.ok(), "lex_text and lex_file disagree");
  if (mapped.error) {
    fuzz::check(mapped.error->offset == plain.error->offset,
                "lex_text and lex_file fail at different offsets");
    // Error reporting reads the offending line back.
    (void)map.line_text(file, mapped.error->pos.line);
    return 0;
  }
  check_spans(map, mapped.tokens, size);
  fuzz::check(to_text(mapped.tokens) == to_text(plain.tokens),
              "lex_text and lex_file give different tokens");

  fuzz::check_reprint(mapped.tokens, "canonical text does not reprint");
  std::string source = to_source(mapped.tokens);
  LexResult laid_out = lex_text(" " + source);
  if (!laid_out.ok()) {
    fuzz::fail("laid-out text does not lex", laid_out.error->message + ": " + source);
  }
  // The layout for people may join puncts it spaces conventionally (`a:,`),
  // never change or reorder the tokens.
  fuzz::check(fuzz::dump(laid_out.tokens, false) == fuzz::dump(mapped.tokens, false),
              "laid-out text lexes to other tokens", source);
  return 0;
}
