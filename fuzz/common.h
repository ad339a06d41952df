// Checks shared by the fuzz targets. A broken invariant aborts, which
// libFuzzer reports as a crash and saves the input that caused it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_set>

#include "core/limits.h"
#include "core/token.h"
#include "core/wire.h"
#include "src/lib.h"
#include "text/lexer.h"
#include "text/printer.h"

namespace zarnel::fuzz {

[[noreturn]] inline void fail(const char* what, std::string_view detail = {}) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  if (!detail.empty()) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(detail.size()), detail.data());
  }
  std::abort();
}

inline void check(bool ok, const char* what, std::string_view detail = {}) {
  if (!ok) fail(what, detail);
}

// Every span id a stream mentions, groups' three spans included.
inline void collect_spans(const TokenStream& s, std::unordered_set<uint32_t>& out) {
  for (const TokenTree& t : s) {
    out.insert(t.span.id);
    if (t.is_group()) {
      out.insert(t.open.id);
      out.insert(t.close.id);
      collect_spans(t.stream, out);
    }
  }
}

// The answer may only point at the call site or at spans the input had:
// the bridge cannot resolve any other id.
inline void check_spans_from(const TokenStream& answer,
                             const std::unordered_set<uint32_t>& input_spans) {
  for (const TokenTree& t : answer) {
    // A span resolving at the call site is an input span with a mark.
    if (t.span.id != 0 && !input_spans.count(t.span.id) && !input_spans.count(t.span.place().id)) {
      fail("answer uses a span id the input never had", std::to_string(t.span.id));
    }
    if (t.resolves_elsewhere() && !input_spans.count(t.open.id)) {
      fail("an identifier resolves at a span id the input never had", std::to_string(t.open.id));
    }
    if (t.is_group()) check_spans_from(t.stream, input_spans);
  }
}

// A structural dump with every span: equal dumps mean equal streams. With
// `spans` false it leaves out spans and punct spacing, which a layout for
// people may change.
inline void dump(const TokenStream& s, std::string& out, bool spans = true) {
  for (const TokenTree& t : s) {
    switch (t.kind) {
      case TokenKind::Group:
        out += "G" + std::to_string(static_cast<int>(t.delimiter));
        if (spans) {
          out += "@" + std::to_string(t.span.id) + "/" + std::to_string(t.open.id) + "/" +
                 std::to_string(t.close.id);
        }
        out += "[";
        dump(t.stream, out, spans);
        out += "]";
        break;
      case TokenKind::Ident: out += (t.raw ? "R:" : "I:") + std::string(t.text); break;
      case TokenKind::Punct:
        out += std::string("P:") + t.ch;
        if (spans) out += t.spacing == Spacing::Joint ? "j" : "a";
        break;
      case TokenKind::Literal: out += "L:" + std::string(t.text); break;
    }
    if (spans && !t.is_group()) out += "@" + std::to_string(t.span.id);
    if (spans && t.resolves_elsewhere()) out += "~" + std::to_string(t.open.id);
    out += " ";
  }
}
inline std::string dump(const TokenStream& s, bool spans = true) {
  std::string out;
  dump(s, out, spans);
  return out;
}

inline size_t count_ident(const TokenStream& s, std::string_view name) {
  size_t n = 0;
  for (const TokenTree& t : s) {
    if (t.is_ident() && t.text == name) ++n;
    if (t.is_group()) n += count_ident(t.stream, name);
  }
  return n;
}

// Runs the C entry point over a buffer and checks that the answer decodes.
// Returns the answer's bytes.
inline std::string call_engine(std::string_view buffer, TokenStream* decoded = nullptr) {
  ZarnelBuffer answer =
      zarnel_derive(reinterpret_cast<const uint8_t*>(buffer.data()), buffer.size(),
                    ZARNEL_OPTION_PROVIDE | ZARNEL_OPTION_TEXT_RUNS);
  check(answer.data != nullptr, "the engine returned no answer");
  std::string bytes(reinterpret_cast<const char*>(answer.data), answer.len);
  zarnel_free(answer);
  TokenStream tokens;
  std::string error;
  check(wire::decode_answer(bytes, tokens, error), "the engine's answer does not decode", error);
  check(!tokens.empty(), "the engine answered nothing at all");
  if (decoded) *decoded = std::move(tokens);
  return bytes;
}

// Every identifier and literal of an answer is one the host can make: its
// text lexes to exactly that one token. (The host refuses to make any other,
// and refusing inside a derive is a crash of the compiler's macro.)
inline void check_leaves(const TokenStream& answer, std::unordered_set<std::string>& good) {
  for (const TokenTree& t : answer) {
    if (t.is_group()) {
      check_leaves(t.stream, good);
      continue;
    }
    if (!t.is_ident() && !t.is_literal()) continue;
    std::string text = t.is_ident() ? t.ident_text() : std::string(t.text);
    if (good.count(text)) continue;
    bool one = false;
    if (t.is_ident() && t.raw &&
        (t.text == "self" || t.text == "Self" || t.text == "super" || t.text == "crate" ||
         t.text == "_")) {
      // Not raw identifiers at all, whatever a lexer makes of them.
    } else {
      LexResult lexed = lex_text(text);
      one = lexed.ok() && lexed.tokens.size() == 1 && lexed.tokens[0].kind == t.kind &&
            lexed.tokens[0].raw == t.raw && lexed.tokens[0].text == t.text;
    }
    if (!one) fail("the answer holds a token the host cannot make", text);
    good.insert(std::move(text));
  }
}
inline void check_leaves(const TokenStream& answer) {
  // Generated code repeats the same few words: each is lexed once.
  std::unordered_set<std::string> good;
  check_leaves(answer, good);
}

// Printing lexed tokens and lexing the text again gives the same tokens.
// How deeply groups nest in a stream.
inline uint32_t nesting(const TokenStream& tokens) {
  uint32_t depth = 0, deepest = 0;
  wire::walk_trees(
      tokens.begin(), tokens.end(), [](const TokenTree&) {},
      [&](const TokenTree&) { deepest = ++depth > deepest ? depth : deepest; }, [&] { --depth; });
  return deepest;
}

inline void check_reprint(const TokenStream& tokens, const char* what) {
  // An answer nests the deepest input a few levels deeper than the lexer,
  // which reads only source, takes: such text is left to rustc's lexer.
  if (nesting(tokens) > kMaxDepth) return;
  std::string text = to_text(tokens);
  // A leading space: text that starts with `#!` would be an interpreter line.
  LexResult again = lex_text(" " + text);
  if (!again.ok()) {
    fail(what, "does not lex again (" + again.error->message + "): " + text);
  }
  std::string text2 = to_text(again.tokens);
  check(text2 == text, what, text + "\n  became\n" + text2);
}

}  // namespace zarnel::fuzz
