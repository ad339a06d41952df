// Helpers shared by the engine's tests: source text with «marked» ranges,
// lexed with real spans, parsed as a declaration.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/result.h"
#include "core/syntax.h"
#include "core/utf8.h"
#include "text/lexer.h"
#include "text/printer.h"
#include "text/source_map.h"

namespace zarnel::testing {

// Source text in which «...» marks the range an error must span. The
// markers are removed before lexing.
struct Marked {
  std::string text;
  LineCol start;
  LineCol end;
  bool has_mark = false;
};

inline Marked unmark(std::string_view marked) {
  Marked m;
  LineCol pos{1, 1};
  for (size_t i = 0; i < marked.size();) {
    if (marked.substr(i, 2) == "\xC2\xAB") {  // «
      m.start = pos;
      m.has_mark = true;
      i += 2;
      continue;
    }
    if (marked.substr(i, 2) == "\xC2\xBB") {  // »
      m.end = pos;
      i += 2;
      continue;
    }
    unsigned char c = static_cast<unsigned char>(marked[i]);
    m.text.push_back(marked[i]);
    ++i;
    if (c == '\n') {
      pos = LineCol{pos.line + 1, 1};
    } else if (!utf8::is_continuation(c)) {
      ++pos.col;
    }
  }
  return m;
}

struct Parsed {
  SourceMap map;
  Box<syntax::Declaration> decl;
  std::string lex_error;
  std::optional<Error> parse_error;
};

inline std::unique_ptr<Parsed> parse(std::string_view text) {
  auto p = std::make_unique<Parsed>();
  uint32_t file = p->map.add_file("test.rs", std::string(text));
  LexResult lexed = lex_file(p->map, file);
  if (!lexed.ok()) {
    p->lex_error = lexed.error->message;
    return p;
  }
  auto decl = syntax::parse_declaration(lexed.tokens);
  if (decl) {
    p->decl = std::move(decl.value());
  } else {
    p->parse_error = decl.take_error();
  }
  return p;
}

inline std::string format_pos(LineCol p) {
  return std::to_string(p.line) + ":" + std::to_string(p.col);
}

// "L:C-L:C" of an error's range, or "call site".
inline std::string range_of(const SourceMap& map, const Error& e) {
  const SpanInfo* start = map.info(e.start);
  const SpanInfo* end = map.info(e.end);
  if (!start || !end) return "call site";
  return format_pos(start->start) + "-" + format_pos(end->end);
}

inline std::string range_of(const Marked& m) {
  return format_pos(m.start) + "-" + format_pos(m.end);
}

inline std::string text(const TokenStream& tokens) { return to_text(tokens); }

// Tokens separated by single spaces whatever their spacing, groups by their
// delimiters: compares generated code with code written by hand, where a
// punct before a template hole is Alone and the same punct typed by hand
// before a punct is Joint.
inline void loose_into(std::string& out, const TokenStream& tokens) {
  for (const TokenTree& t : tokens) {
    if (!out.empty() && out.back() != ' ') out.push_back(' ');
    switch (t.kind) {
      case TokenKind::Ident: out += t.ident_text(); break;
      case TokenKind::Literal: out += t.text; break;
      case TokenKind::Punct: out.push_back(t.ch); break;
      case TokenKind::Group: {
        static const char* kOpen[] = {"(", "{", "[", ""};
        static const char* kClose[] = {")", "}", "]", ""};
        int d = static_cast<int>(t.delimiter);
        out += kOpen[d];
        loose_into(out, t.stream);
        if (!out.empty() && out.back() != ' ') out.push_back(' ');
        out += kClose[d];
        break;
      }
    }
  }
}

inline std::string loose(const TokenStream& tokens) {
  std::string out;
  loose_into(out, tokens);
  return out;
}

inline std::string loose(std::string_view source) {
  LexResult lexed = lex_text(source);
  return lexed.ok() ? loose(lexed.tokens) : "<does not lex: " + lexed.error->message + ">";
}

// The canonical text of Rust source, for comparing generated tokens with
// code written by hand.
inline std::string canonical(std::string_view source) {
  LexResult lexed = lex_text(source);
  return lexed.ok() ? to_text(lexed.tokens) : "<does not lex: " + lexed.error->message + ">";
}

}  // namespace zarnel::testing
