/*
 * Turns template text into a flat list of steps, then replays that list to build token streams.
 * The constructor lexes the text and `compile` flattens nested groups and repetitions into paired
 * begin and end steps, filling three tables: leaf tokens, steps and hole names. `run` walks the
 * steps with a program counter, keeping one stack of open groups and one of active repetitions.
 * Expansion only reads the tables, so one template can be expanded many times.
 */
#include "host/quote.h"

#include <cassert>

#include "host/lexer.h"

namespace zarnel {

namespace {

// Joint spacing written before a hole would glue the punct to whatever the
// hole expands to; the template's author wrote a separate token there.
void unjoin_before_holes(std::vector<TokenTree>& leaves, size_t last_leaf,
                         bool have_leaf) {
  // `have_leaf` must be tested first: while no leaf is stored, the callers pass 0 minus 1, which
  // wraps and is no valid index.
  if (have_leaf && leaves[last_leaf].is_punct()) {
    leaves[last_leaf].spacing = Spacing::Alone;
  }
}

}  // namespace

Template::Template(std::string_view source) {
  LexResult lexed = lex_text(source);
  bool ok = lexed.ok();
  if (ok) compile(lexed.tokens, ok);
  assert(ok && "malformed template");
  if (!ok) {
    // Clearing all three tables also drops whatever was compiled before the failure, so no
    // half-built repetition can run.
    tokens_.clear();
    steps_.clear();
    hole_names_.clear();
  }
}

// Appends the steps of one nesting level and calls itself for the inside of groups and
// repetitions. All levels share the same tables, so hole numbers hold for the whole template. Once
// `ok` is false, the loop of each enclosing level stops too.
void Template::compile(const TokenStream& tokens, bool& ok) {
  // Each level of nesting in a template is a group or a repetition; templates
  // are the engine's own constants, so plain recursion is fine here.
  const TokenTree* it = tokens.begin();
  const TokenTree* end = tokens.end();
  while (ok && it != end) {
    const TokenTree& t = *it;
    // A `#` at the end of a level has nothing to mark and stays an ordinary token.
    bool marker = t.is_punct('#') && it + 1 != end;
    if (marker && it[1].is_ident()) {
      // The last leaf directly precedes the hole only if the last step is a Token. After a Close
      // or RepeatEnd, it belongs to something earlier and must keep its spacing.
      unjoin_before_holes(tokens_, tokens_.size() - 1,
                          !steps_.empty() && steps_.back().op == Op::Token);
      std::string name = it[1].ident_text();
      // A repeated name gets its first number again: `#a #b #a` gives holes 0, 1, 0 and two names.
      uint32_t hole = 0;
      while (hole < hole_names_.size() && hole_names_[hole] != name) ++hole;
      if (hole == hole_names_.size()) hole_names_.push_back(name);
      steps_.push_back(Step{Op::Hole, Delimiter::None, hole});
      it += 2;
      continue;
    }
    if (marker && it[1].is_group(Delimiter::Parenthesis)) {
      unjoin_before_holes(tokens_, tokens_.size() - 1,
                          !steps_.empty() && steps_.back().op == Op::Token);
      // Kept as an index because `steps_` may reallocate while the body is compiled; the matching
      // end is filled in afterwards.
      size_t begin = steps_.size();
      steps_.push_back(Step{Op::RepeatBegin});
      compile(it[1].stream, ok);
      it += 2;
      int16_t separator = -1;
      if (it != end && it->is_punct() && !it->is_punct('*')) {
        TokenTree sep = *it;
        sep.spacing = Spacing::Alone;
        // The separator is stored without a Token step, so only RepeatEnd emits it. A template
        // `#(#x),*` gives RepeatBegin at 0, Hole at 1 and RepeatEnd at 2, with the comma as leaf
        // 0.
        separator = static_cast<int16_t>(tokens_.size());
        tokens_.push_back(sep);
        ++it;
      }
      if (it == end || !it->is_punct('*')) {
        ok = false;
        return;
      }
      ++it;
      size_t end_step = steps_.size();
      steps_.push_back(Step{Op::RepeatEnd, Delimiter::None,
                            static_cast<uint32_t>(begin), separator});
      steps_[begin].index = static_cast<uint32_t>(end_step);
      continue;
    }
    if (t.is_group()) {
      steps_.push_back(Step{Op::Open, t.delimiter});
      compile(t.stream, ok);
      steps_.push_back(Step{Op::Close, t.delimiter});
      ++it;
      continue;
    }
    steps_.push_back(
        Step{Op::Token, Delimiter::None, static_cast<uint32_t>(tokens_.size())});
    tokens_.push_back(t);
    ++it;
  }
}

void Template::expand(TokenStream& out, std::initializer_list<Interp> args) const {
  run(out, Span::call_site(), args.begin(), args.size());
}

void Template::expand_spanned(TokenStream& out, Span span,
                              std::initializer_list<Interp> args) const {
  run(out, span, args.begin(), args.size());
}

void Template::run(TokenStream& out, Span span, const Interp* args,
                   size_t nargs) const {
  assert(nargs == hole_names_.size() && "wrong number of template values");
  if (nargs != hole_names_.size()) return;

  struct Level {
    TokenStream stream;
    Delimiter delimiter;
  };
  struct Repeat {
    size_t begin;
    size_t iteration;
    size_t count;
  };
  std::vector<Level> groups;
  std::vector<Repeat> repeats;
  // Looked up anew for each write, since opening or closing a group changes the innermost stream.
  auto target = [&]() -> TokenStream& {
    return groups.empty() ? out : groups.back().stream;
  };

  for (size_t pc = 0; pc < steps_.size(); ++pc) {
    const Step& step = steps_[pc];
    switch (step.op) {
      case Op::Token: {
        TokenTree t = tokens_[step.index];
        t.span = span;
        target().push(std::move(t));
        break;
      }
      case Op::Open:
        groups.push_back(Level{TokenStream(), step.delimiter});
        break;
      case Op::Close: {
        Level level = std::move(groups.back());
        groups.pop_back();
        // The group is already popped here, so `target()` is its parent, or `out` at the outermost
        // level.
        target().push(
            TokenTree::group(level.delimiter, std::move(level.stream), span));
        break;
      }
      case Op::Hole: {
        const Interp& arg = args[step.index];
        if (arg.is_sequence()) {
          // A sequence outside any repetition prints all its elements.
          if (repeats.empty()) {
            for (size_t i = 0; i < arg.count(); ++i) arg.print_at(i, target());
          } else {
            // The innermost active repetition selects the element. A single value, handled below,
            // prints again on each pass.
            arg.print_at(repeats.back().iteration, target());
          }
        } else {
          arg.print(target());
        }
        break;
      }
      case Op::RepeatBegin: {
        // The first sequence inside the repetition decides how often it runs.
        size_t count = 0;
        // If the body holds no sequence, the count stays 0 and the whole repetition is skipped.
        for (size_t i = pc + 1; i < step.index; ++i) {
          if (steps_[i].op == Op::Hole && args[steps_[i].index].is_sequence()) {
            count = args[steps_[i].index].count();
            break;
          }
        }
        if (count == 0) {
          pc = step.index;  // skip to RepeatEnd; the loop's ++pc passes it
          break;
        }
        repeats.push_back(Repeat{pc, 0, count});
        break;
      }
      case Op::RepeatEnd: {
        Repeat& r = repeats.back();
        // With a count of 3, the iteration becomes 1 and 2, each emitting a separator and looping,
        // then 3, which ends the repetition without a trailing separator.
        if (++r.iteration < r.count) {
          if (step.separator >= 0) {
            TokenTree sep = tokens_[static_cast<size_t>(step.separator)];
            sep.span = span;
            target().push(std::move(sep));
          }
          // The loop's `++pc` then lands on the first body step, so RepeatBegin does not run again
          // and push a second entry.
          pc = r.begin;
        } else {
          repeats.pop_back();
        }
        break;
      }
    }
  }
}

TokenStream respan(const TokenStream& tokens, Span span) {
  TokenStream out;
  out.reserve(tokens.size());
  for (const TokenTree& t : tokens) {
    TokenTree copy = t;
    // `set_span` changes only the group's own spans, so its contents need this recursion. The
    // rebuilt stream replaces the shared one in the copy, leaving the input untouched.
    if (copy.is_group()) copy.stream = respan(t.stream, span);
    copy.set_span(span);
    out.push(std::move(copy));
  }
  return out;
}

}  // namespace zarnel
