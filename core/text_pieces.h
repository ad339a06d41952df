// The text of a token range a piece at a time, without building it: the
// derive compares types and bounds by their text this way.
#pragma once

#include <array>
#include <string_view>

#include "core/small_vec.h"
#include "core/token.h"

namespace zarnel {

// The text of a range as to_text (text/printer.h) prints it, handed out a
// piece at a time: the same separating spaces, delimiters and leaves, in the
// same order. A piece points into the trees or into constant text, never
// into a copy.
//
// With `spacing_blind`, the text of a comparison key instead: every two
// sibling trees are separated by a space, so the spacing of puncts (a Joint
// `>>` or an Alone `> >`, as the source happened to be written) does not
// change it.
class TextPieces {
 public:
  TextPieces(const TokenTree* first, const TokenTree* last, bool spacing_blind = false)
      : spacing_blind_(spacing_blind) {
    frames_.push_back({first, last, {}, true, false, false});
  }

  // The next non-empty piece; empty once the text is done.
  std::string_view next() {
    while (true) {
      if (pending_ < queued_) {
        std::string_view piece = queue_[pending_++];
        if (!piece.empty()) return piece;
        continue;
      }
      if (frames_.empty()) return {};
      pending_ = queued_ = 0;
      Frame& f = frames_.back();
      if (f.it == f.end) {
        std::string_view close = f.close;
        frames_.pop_back();
        queue(close);
        continue;
      }
      const TokenTree& t = *f.it++;
      if (!f.first && (spacing_blind_ || !(f.prev_joint && (t.is_punct() || f.prev_quote)))) {
        queue(" ");
      }
      f.first = false;
      f.prev_joint = t.is_punct() && t.spacing == Spacing::Joint;
      f.prev_quote = t.is_punct('\'');
      switch (t.kind) {
        case TokenKind::Group:
          queue(open_text(t.delimiter));
          // `f` is not used past this point: the push may move it.
          frames_.push_back(
              {t.stream.begin(), t.stream.end(), close_text(t.delimiter), true, false, false});
          break;
        case TokenKind::Ident:
          if (t.raw) queue("r#");
          queue(t.text);
          break;
        case TokenKind::Punct: queue(std::string_view(&t.ch, 1)); break;
        case TokenKind::Literal: queue(t.text); break;
      }
    }
  }

 private:
  struct Frame {
    const TokenTree* it;
    const TokenTree* end;
    std::string_view close;
    bool first;
    bool prev_joint;
    bool prev_quote;
  };

  // Delimiter texts by Delimiter value; a None group prints none.
  static std::string_view open_text(Delimiter d) {
    static constexpr std::string_view kOpen[] = {"(", "{", "[", ""};
    return kOpen[static_cast<size_t>(d)];
  }
  static std::string_view close_text(Delimiter d) {
    static constexpr std::string_view kClose[] = {")", "}", "]", ""};
    return kClose[static_cast<size_t>(d)];
  }

  void queue(std::string_view piece) { queue_[queued_++] = piece; }

  // A tree gives at most three pieces: a space, a prefix and its text.
  std::array<std::string_view, 3> queue_;
  size_t queued_ = 0;
  size_t pending_ = 0;
  bool spacing_blind_;
  // Types nest a few levels; deeper ranges still work, on the heap.
  SmallVec<Frame, 8> frames_;
};

}  // namespace zarnel
