/*
 * Turns a template's source text into a flat list of steps once, then replays those steps on each
 * expansion to write tokens into a TokenBuffer. The constructor lexes the text, compile() flattens
 * groups, holes and repetitions, and each run of plain tokens is then encoded twice: with span
 * positions noted, for a given span, and with text runs marked, for the call site. run() walks the
 * steps like a small program, jumping back for repetitions. Steps refer to leaves, bytes and one
 * another by index, so these arrays are only meaningful together.
 */
#include "core/quote.h"

#include <cassert>
#ifndef NDEBUG
#include <cstdio>
#endif

#include "core/own_text.h"
#include "core/vec.h"

namespace zarnel {

Template::Template(std::string_view source) {
  TokenStream tokens;
  std::string error;
  bool ok = lex_own_text(source, tokens, error);
  if (ok) compile(tokens, ok);
  assert(ok && "malformed template");
  // With no steps and no hole names left, run() writes nothing for an empty list of values and
  // returns at its count check for any other.
  if (!ok) {
    leaves_.clear();
    steps_.clear();
    encoded_.clear();
    text_.clear();
    span_at_.clear();
    hole_names_.clear();
    has_repetition_ = false;
    return;
  }
  // Encode every run of the template's own tokens once, for the call site.
  for (Step& step : steps_) {
    if (step.op != Op::Tokens) continue;
    TokenBuffer run;
    step.spans = static_cast<uint32_t>(span_at_.size());
    for (uint32_t i = step.first; i < step.last; ++i) {
      const Leaf& leaf = leaves_[i];
      const uint32_t start = static_cast<uint32_t>(run.bytes().size());
      write_leaf(leaf, Span::call_site(), run);
      // The span follows the tag of an ident or literal record, and the tag
      // and character (or delimiter) of a punct or group; an end has none.
      if (leaf.kind == Leaf::Kind::Close) continue;
      // A punct record starting at byte 5 of the run has its span at 7, an ident record starting
      // there at 6.
      const bool after_two = leaf.kind == Leaf::Kind::Open || leaf.tree.is_punct();
      span_at_.push_back(start + (after_two ? 2 : 1));
    }
    step.span_count = static_cast<uint32_t>(span_at_.size()) - step.spans;
    step.bytes = static_cast<uint32_t>(encoded_.size());
    step.bytes_len = static_cast<uint32_t>(run.bytes().size());
    encoded_ += run.bytes();
    std::string marked;
    // When marking fails, the plain encoding takes its place, so text_ has usable bytes for every
    // Tokens step.
    if (!wire::mark_text_runs(run.bytes(), marked)) marked = run.bytes();
    step.text = static_cast<uint32_t>(text_.size());
    step.text_len = static_cast<uint32_t>(marked.size());
    text_ += marked;
  }
}

// Extends the current run or starts a new one. For `a b #x c` the leaves 0 and 1 share the step
// [0, 2), and `c`, coming after the hole, gets its own step [2, 3).
void Template::add_leaf(Leaf leaf) {
  uint32_t index = static_cast<uint32_t>(leaves_.size());
  leaves_.push_back(std::move(leaf));
  if (!steps_.empty() && steps_.back().op == Op::Tokens && steps_.back().last == index) {
    steps_.back().last = index + 1;
  } else {
    steps_.push_back(Step{Op::Tokens, index, index + 1});
  }
}

// Recursive calls append to the same steps_ and leaves_, so nesting ends up flat. `ok` is only
// ever lowered, and a failure leaves partial steps behind for the constructor to clear.
void Template::compile(const TokenStream& tokens, bool& ok) {
  // Each level of nesting in a template is a group or a repetition; templates
  // are the engine's own constants, so plain recursion is fine here.
  const TokenTree* it = tokens.begin();
  const TokenTree* end = tokens.end();
  // Joint spacing written before a hole would glue the punct to whatever the
  // hole expands to; the template's author wrote a separate token there.
  auto unjoin_last = [&] {
    if (!steps_.empty() && steps_.back().op == Op::Tokens) {
      Leaf& last = leaves_[steps_.back().last - 1];
      if (last.kind == Leaf::Kind::Tree && last.tree.is_punct()) {
        last.tree.spacing = Spacing::Alone;
      }
    }
  };
  while (ok && it != end) {
    const TokenTree& t = *it;
    bool marker = t.is_punct('#') && it + 1 != end;
    if (marker && it[1].is_ident()) {
      // Must come before the hole's step is pushed, because it looks at the last step.
      unjoin_last();
      std::string name = it[1].ident_text();
      uint32_t hole = 0;
      while (hole < hole_names_.size() && hole_names_[hole] != name) ++hole;
      // Holes are numbered by first appearance: `#a #b #a` yields 0, 1, 0 and takes two values.
      if (hole == hole_names_.size()) hole_names_.push_back(name);
      steps_.push_back(Step{Op::Hole, hole});
      it += 2;
      continue;
    }
    if (marker && it[1].is_group(Delimiter::Parenthesis)) {
      unjoin_last();
      has_repetition_ = true;
      // Kept as an index, since compiling the contents grows steps_ and may move its elements.
      size_t begin = steps_.size();
      steps_.push_back(Step{Op::RepeatBegin});
      compile(it[1].stream, ok);
      it += 2;
      int32_t separator = -1;
      if (it != end && it->is_punct() && !it->is_punct('*')) {
        TokenTree sep = *it;
        // In `#(...),*` the comma touches the `*` and is lexed Joint; written so, it would join to
        // a punct starting the next element.
        sep.spacing = Spacing::Alone;
        separator = static_cast<int32_t>(leaves_.size());
        // Stored without a step, so the separator belongs to no run and is reached only through
        // its RepeatEnd.
        leaves_.push_back(Leaf{Leaf::Kind::Tree, std::move(sep)});
        ++it;
      }
      if (it == end || !it->is_punct('*')) {
        ok = false;
        return;
      }
      ++it;
      size_t end_step = steps_.size();
      Step repeat_end{Op::RepeatEnd, static_cast<uint32_t>(begin)};
      repeat_end.separator = separator;
      steps_.push_back(repeat_end);
      // The end is known only now. `#( #a ),*` alone compiles to RepeatBegin (first = 2), Hole,
      // RepeatEnd (first = 0).
      steps_[begin].first = static_cast<uint32_t>(end_step);
      continue;
    }
    if (t.is_group()) {
      TokenTree open;
      open.delimiter = t.delimiter;
      // The contents follow as leaves and steps of their own, so a hole may split a group: `{ #x
      // }` becomes a run with the open brace, a hole, and a run with the close.
      add_leaf(Leaf{Leaf::Kind::Open, open});
      compile(t.stream, ok);
      add_leaf(Leaf{Leaf::Kind::Close, {}});
      ++it;
      continue;
    }
    add_leaf(Leaf{Leaf::Kind::Tree, t});
    ++it;
  }
}

void Template::write_leaf(const Leaf& leaf, Span span, TokenBuffer& out) {
  switch (leaf.kind) {
    case Leaf::Kind::Open: out.open(leaf.tree.delimiter, span); return;
    case Leaf::Kind::Close: out.close(); return;
    case Leaf::Kind::Tree: break;
  }
  const TokenTree& t = leaf.tree;
  switch (t.kind) {
    case TokenKind::Ident: out.ident(t.text, span, t.raw); break;
    case TokenKind::Punct: out.punct(t.ch, t.spacing, span); break;
    case TokenKind::Literal: out.literal(t.text, span); break;
    case TokenKind::Group: break;  // groups are Open/Close leaves
  }
}

void Template::expand(TokenBuffer& out, std::initializer_list<Interp> args) const {
  run(out, Span::call_site(), args.begin(), args.size());
}

void Template::expand_spanned(TokenBuffer& out, Span span,
                              std::initializer_list<Interp> args) const {
  run(out, span, args.begin(), args.size());
}

#ifndef NDEBUG
// Whether the values are named for the holes, in order; says how they
// differ when not.
bool Template::holes_match(const Interp* args, size_t nargs) const {
  bool match = nargs == hole_names_.size();
  for (size_t i = 0; match && i < nargs; ++i) match = args[i].hole() == hole_names_[i];
  if (match) return true;
  std::string holes, values;
  for (const std::string& name : hole_names_) holes += " #" + name;
  for (size_t i = 0; i < nargs; ++i) values += " #" + std::string(args[i].hole());
  std::fprintf(stderr, "template values named%s for the holes%s\n",
               values.empty() ? " none" : values.c_str(), holes.empty() ? " none" : holes.c_str());
  return false;
}
#endif

void Template::run(TokenBuffer& out, Span span, const Interp* args, size_t nargs) const {
  assert(holes_match(args, nargs) && "template values for other holes");
  // This check also holds in builds without assertions: a wrong number of values writes nothing,
  // and the indexing of args below relies on it.
  if (nargs != hole_names_.size()) return;

  const bool call_site = span == Span::call_site();
  if (call_site && !has_repetition_) {
    // The usual case: runs of bytes encoded in advance between holes.
    for (const Step& step : steps_) {
      if (step.op == Op::Tokens) {
        out.append_bytes(text_bytes(step));
      } else {
        args[step.first].print_all(out);
      }
    }
    return;
  }

  struct Repeat {
    size_t begin;
    size_t iteration;
    size_t count;
  };
  // The open repetitions, innermost last.
  Vec<Repeat> repeats;

  for (size_t pc = 0; pc < steps_.size(); ++pc) {
    const Step& step = steps_[pc];
    switch (step.op) {
      case Op::Tokens:
        if (call_site) {
          out.append_bytes(text_bytes(step));
        } else {
          // The offsets in span_at_ were measured on encoded_, so a given span needs those bytes
          // and not the ones in text_.
          out.append_respanned(run_bytes(step), span_at_.data() + step.spans, step.span_count,
                               span);
        }
        break;
      case Op::Hole: {
        const Interp& arg = args[step.first];
        // A sequence follows the innermost repetition only; a single value is written again on
        // each pass.
        if (arg.is_sequence() && !repeats.empty()) {
          arg.print_at(repeats.back().iteration, out);
        } else {
          arg.print_all(out);
        }
        break;
      }
      case Op::RepeatBegin: {
        // The first sequence inside the repetition decides how often it runs.
        size_t count = 0;
        for (size_t i = pc + 1; i < step.first; ++i) {
          if (steps_[i].op == Op::Hole && args[steps_[i].first].is_sequence()) {
            // The other sequences are indexed by the same iteration number, so each needs at least
            // this many elements.
            count = args[steps_[i].first].count();
            break;
          }
        }
        // Zero means an empty sequence or no sequence at all. Nothing is pushed, so RepeatEnd must
        // be passed over too, or it would act on an enclosing repetition's entry.
        if (count == 0) {
          pc = step.first;  // skip to RepeatEnd; the loop's ++pc passes it
          break;
        }
        repeats.push_back(Repeat{pc, 0, count});
        break;
      }
      case Op::RepeatEnd: {
        Repeat& r = repeats.back();
        // With a count of 3, iteration becomes 1 and 2, each writing a separator and looping, then
        // 3, which ends the repetition: two separators for three elements.
        if (++r.iteration < r.count) {
          if (step.separator >= 0) {
            write_leaf(leaves_[static_cast<size_t>(step.separator)], span, out);
          }
          // The loop's ++pc then lands on the first step of the contents, so RepeatBegin does not
          // push a second entry.
          pc = r.begin;
        } else {
          repeats.pop_back();
        }
        break;
      }
    }
  }
}

}  // namespace zarnel
