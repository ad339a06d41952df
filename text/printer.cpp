#include "text/printer.h"

#include <string_view>

#include "core/vec.h"

namespace zarnel {

namespace {

char open_char(Delimiter d) {
  switch (d) {
    case Delimiter::Parenthesis: return '(';
    case Delimiter::Brace: return '{';
    case Delimiter::Bracket: return '[';
    case Delimiter::None: break;
  }
  return 0;
}

char close_char(Delimiter d) {
  switch (d) {
    case Delimiter::Parenthesis: return ')';
    case Delimiter::Brace: return '}';
    case Delimiter::Bracket: return ']';
    case Delimiter::None: break;
  }
  return 0;
}

void append_leaf(std::string& out, const TokenTree& t) {
  switch (t.kind) {
    case TokenKind::Ident:
      if (t.raw) out += "r#";
      out += t.text;
      break;
    case TokenKind::Punct: out += t.ch; break;
    case TokenKind::Literal: out += t.text; break;
    case TokenKind::Group: break;
  }
}

// ---- Readable layout ------------------------------------------------------

bool is_keyword(std::string_view w) {
  // Path segments such as `self`, `Self`, `super` and `crate` lay out like
  // ordinary names and are left out on purpose.
  static constexpr std::string_view kWords[] = {
      "as",     "async",  "await", "break", "const", "continue", "dyn",    "else",   "enum",
      "extern", "fn",     "for",   "if",    "impl",  "in",       "let",    "loop",   "match",
      "mod",    "move",   "mut",   "pub",   "ref",   "return",   "static", "struct", "trait",
      "type",   "unsafe", "use",   "where", "while", "yield"};
  for (std::string_view k : kWords) {
    if (k == w) return true;
  }
  return false;
}

// Operators made of several punctuation characters, longest first, so that
// a run of joint puncts can be split into what a reader sees as operators.
constexpr std::string_view kMultiOps[] = {
    "<<=", ">>=", "...", "..=", "::", "->", "=>", "==", "!=", "<=", ">=", "&&",
    "||",  "+=",  "-=",  "*=",  "/=", "%=", "^=", "&=", "|=", "<<", ">>", ".."};

void split_ops(std::string_view run, Vec<std::string_view>& ops) {
  ops.clear();
  size_t i = 0;
  while (i < run.size()) {
    size_t len = 1;
    if (i + 1 < run.size()) {
      for (std::string_view op : kMultiOps) {
        if (run.compare(i, op.size(), op) == 0) {
          len = op.size();
          break;
        }
      }
    }
    ops.push_back(run.substr(i, len));
    i += len;
  }
}

bool is_range_op(std::string_view op) { return op == ".." || op == "..=" || op == "..."; }

bool all_close_angles(std::string_view op) { return op == ">" || op == ">>"; }

// Whether a brace group reads better over several lines: it holds
// statements or other brace groups, or is long. Looks at a bounded number of
// trees, so laying out deeply nested input stays linear.
bool brace_needs_lines(const TokenStream& s) {
  struct Range {
    const TokenTree* it;
    const TokenTree* end;
  };
  Vec<Range> stack;
  stack.push_back({s.begin(), s.end()});
  size_t budget = 64;
  size_t width = 0;
  bool top = true;
  while (!stack.empty()) {
    Range& r = stack.back();
    if (r.it == r.end) {
      stack.pop_back();
      top = stack.size() == 1;
      continue;
    }
    const TokenTree& t = *r.it++;
    if (budget-- == 0) return true;
    if (t.is_group(Delimiter::Brace)) return true;
    if (top && t.is_punct(';')) return true;
    width += t.is_group() ? 2 : (t.kind == TokenKind::Punct ? 1 : t.text.size()) + 1;
    if (width > 60) return true;
    if (t.is_group()) {
      stack.push_back({t.stream.begin(), t.stream.end()});
      top = false;
    }
  }
  return false;
}

class SourceWriter {
 public:
  std::string run(const TokenStream& tokens) {
    Frame top;
    top.it = tokens.begin();
    top.end = tokens.end();
    top.block = true;
    top.top = true;
    stack_.push_back(top);
    Vec<std::string_view> ops;
    while (!stack_.empty()) {
      Frame& f = stack_.back();
      if (f.it == f.end) {
        close_frame();
        continue;
      }
      const TokenTree& t = *f.it;
      switch (t.kind) {
        case TokenKind::Punct: {
          // A run of joint puncts, split into the operators a reader sees.
          const TokenTree* first = f.it;
          const TokenTree* last = f.it;
          while (last->spacing == Spacing::Joint && last + 1 < f.end && (last + 1)->is_punct()) {
            ++last;
          }
          const TokenTree* end = f.end;
          f.it = last + 1;
          run_.clear();
          for (const TokenTree* p = first; p <= last; ++p) run_ += p->ch;
          split_ops(run_, ops);
          size_t at = 0;
          for (std::string_view o : ops) {
            at += o.size();
            const TokenTree* after = first + at < end ? first + at : nullptr;
            op(o, after);
          }
          break;
        }
        case TokenKind::Ident:
        case TokenKind::Literal:
          ++f.it;
          word(t);
          break;
        case TokenKind::Group:
          ++f.it;
          open_group(t);
          break;
      }
    }
    while (!out_.empty() && (out_.back() == ' ' || out_.back() == '\n')) out_.pop_back();
    if (!out_.empty()) out_ += '\n';
    return std::move(out_);
  }

 private:
  // What was printed last, as far as spacing the next token goes.
  enum class Prev : uint8_t {
    Start,         // start of a line, or just after `(` or `[`
    Ident,         // a name (including `self`, `Self`, `crate`, `super`)
    Keyword,       // a keyword
    Value,         // a literal, or `?` after an expression
    Close,         // a closing delimiter
    GenericClose,  // `>` closing generic arguments
    Op,            // any other operator or separator
  };

  struct Frame {
    const TokenTree* it = nullptr;
    const TokenTree* end = nullptr;
    Delimiter delimiter = Delimiter::None;
    bool block = false;  // items or statements: a line break after `;`
    bool lines = false;  // a brace group laid out over several lines
    bool top = false;
    bool attribute = false;   // `[...]` of an attribute that starts a line
    bool repetition = false;  // `$(...)` of a macro pattern or expansion
    bool empty = false;
    bool tight = false;    // an inline brace group without inner padding
    bool closure = false;  // between the bars of closure parameters
    int angles = 0;        // open generic argument lists
  };

  void newline() {
    while (!out_.empty() && out_.back() == ' ') out_.pop_back();
    if (!line_start_) {
      out_ += '\n';
      line_start_ = true;
    }
    prev_ = Prev::Start;
    glue_ = false;
  }

  // Starts the next token: indentation at the start of a line, otherwise a
  // space when wanted and the last token does not glue to this one.
  void place(bool space) {
    if (line_start_) {
      out_.append(static_cast<size_t>(indent_) * 4, ' ');
      line_start_ = false;
    } else if (space && !glue_) {
      out_ += ' ';
    }
    glue_ = false;
  }

  // After a `}` that ends an item or statement, the next token starts a new
  // line (after a blank one at the top level) unless it continues the same
  // expression.
  void settle_brace(bool continues) {
    if (!after_brace_) return;
    after_brace_ = false;
    if (continues) return;
    newline();
    if (after_brace_top_) out_ += '\n';
  }

  bool value_like() const {
    return prev_ == Prev::Ident || prev_ == Prev::Value || prev_ == Prev::Close ||
           prev_ == Prev::GenericClose;
  }

  static bool declares(std::string_view keyword) {
    return keyword == "fn" || keyword == "struct" || keyword == "enum" || keyword == "union" ||
           keyword == "trait" || keyword == "type" || keyword == "impl";
  }

  void word(const TokenTree& t) {
    bool keyword = t.is_ident() && !t.raw && is_keyword(t.text);
    settle_brace(keyword && t.text == "else");
    attr_start_ = false;
    prev_hash_ = false;
    rep_ = false;
    place(prev_ != Prev::Start);
    append_leaf(out_, t);
    if (t.is_literal()) {
      // A `.` glued to `1` or `1.` would read back differently (`1.0`, `1..`).
      std::string_view lit = t.text;
      bool number = !lit.empty() && lit[0] >= '0' && lit[0] <= '9';
      int_literal_ = number && lit.find('.') == std::string_view::npos;
      dot_literal_ = number && lit.back() == '.';
      generic_name_ = false;
      prev_ = Prev::Value;
    } else {
      int_literal_ = false;
      dot_literal_ = false;
      // A `<` after a name opens generic arguments when the name looks like
      // a type (capitalised) or is being declared (`fn name<T>`); after any
      // other name it is a comparison.
      generic_name_ = !keyword && !t.text.empty() &&
                      ((t.text[0] >= 'A' && t.text[0] <= 'Z') ||
                       (prev_ == Prev::Keyword && declares(last_word_)));
      prev_ = keyword ? Prev::Keyword : Prev::Ident;
    }
    last_word_ = t.is_ident() && !t.raw ? std::string_view(t.text) : std::string_view();
    fragment_ = dollar_ && t.is_ident();
    dollar_ = false;
    prev_path_sep_ = false;
  }

  // One operator; `after` is the tree that follows it, if any.
  void op(std::string_view o, const TokenTree* after) {
    settle_brace(o == "," || o == ";" || o == "." || o == "?");
    Frame& f = stack_.back();

    bool was_hash = prev_hash_;
    prev_hash_ = false;
    bool hash_at_line_start = line_start_ && f.block;
    bool value = value_like();
    bool fragment = fragment_;
    fragment_ = false;
    // `$(...)*` and `$(...),*`: the repetition operator and its separator
    // stay with the group.
    bool rep_op = rep_ && (o == "*" || o == "+" || o == "?");
    bool rep_sep = rep_ && !rep_op && after != nullptr && after->is_punct() &&
                   (after->ch == '*' || after->ch == '+' || after->ch == '?');
    rep_ = false;
    bool unary = !value && !rep_op &&
                 (o == "&" || o == "&&" || o == "*" || o == "-" || o == "!" || o == "~");
    bool bang_after_name = o == "!" && prev_ == Prev::Ident;
    bool macro_bang = bang_after_name && after != nullptr && after->is_group();
    bool attr_bang = o == "!" && was_hash;
    bool generic_open =
        o == "<" && (prev_ == Prev::Ident
                         ? generic_name_
                         : prev_ == Prev::Keyword || prev_ == Prev::Start || prev_ == Prev::Op);
    bool generic_close = f.angles > 0 && all_close_angles(o);
    bool closure_open = o == "|" && !f.closure && !value;
    bool closure_close = o == "|" && f.closure;
    bool bound_question = o == "?" && !value && !rep_op;  // `?Sized`

    bool space = true;
    if (prev_ == Prev::Start || rep_op || rep_sep) {
      space = false;
    } else if (prev_ == Prev::Value &&
               ((o == "." && (int_literal_ || dot_literal_)) || (is_range_op(o) && dot_literal_))) {
      space = true;
    } else if (o == "," || o == ";" || o == ":" || o == ".") {
      space = false;
    } else if (o == "?") {
      space = bound_question;
    } else if (o == "::") {
      space = prev_ == Prev::Keyword || prev_ == Prev::Op;
    } else if (is_range_op(o)) {
      space = !value;
    } else if (bang_after_name || attr_bang || generic_close || closure_close) {
      space = false;
    } else if (generic_open) {
      space = !(prev_ == Prev::Ident || prev_ == Prev::Keyword);
    }
    if (!attr_bang) attr_start_ = false;
    // A `*` or `/` right after a `/` would start a comment: the `/` of
    // `$(...)/*` is a separator, the `*` the repetition's.
    if ((o[0] == '*' || o[0] == '/') && !line_start_ && !out_.empty() && out_.back() == '/') {
      space = true;
      glue_ = false;
    }
    place(space);
    out_ += o;

    if (generic_open) {
      ++f.angles;
    } else if (generic_close) {
      f.angles -= static_cast<int>(o.size());
      if (f.angles < 0) f.angles = 0;
    }
    if (closure_open) f.closure = true;
    if (closure_close) f.closure = false;

    prev_ = Prev::Op;
    if (generic_close) prev_ = Prev::GenericClose;
    if (o == "?" && !bound_question) prev_ = Prev::Value;
    glue_ = o == "::" || o == "." || is_range_op(o) || o == "$" || o == "'" || o == "#" ||
            macro_bang || unary || attr_bang || closure_open || generic_open || bound_question ||
            (fragment && o == ":") || rep_sep;
    if (o == "#") {
      prev_hash_ = true;
      attr_start_ = hash_at_line_start;
    } else if (attr_bang) {
      prev_hash_ = true;
    }
    prev_path_sep_ = o == "::";
    dollar_ = o == "$";
    rep_ = rep_sep;
    if (o == "," && f.lines && f.angles == 0 && !rep_sep) newline();
    if (o == ";" && f.block && !rep_sep) newline();
  }

  void open_group(const TokenTree& t) {
    Frame& parent = stack_.back();
    Frame f;
    f.it = t.stream.begin();
    f.end = t.stream.end();
    f.delimiter = t.delimiter;
    f.empty = t.stream.empty();
    if (t.delimiter == Delimiter::None) {
      // Invisible: its contents lay out as part of the enclosing sequence.
      f.block = parent.block;
      f.lines = parent.lines;
      f.top = parent.top;
      stack_.push_back(f);
      return;
    }
    settle_brace(false);
    bool space = prev_ != Prev::Start;
    if (t.delimiter == Delimiter::Parenthesis) {
      if (prev_ == Prev::Ident || prev_ == Prev::GenericClose || prev_ == Prev::Close ||
          (prev_ == Prev::Keyword && last_word_ == "fn")) {
        space = false;
      }
    } else if (t.delimiter == Delimiter::Bracket) {
      if (prev_ == Prev::Ident || prev_ == Prev::Close) space = false;
      f.attribute = attr_start_ && prev_hash_;
    }
    f.repetition = dollar_;
    bool after_path_sep = prev_path_sep_;
    attr_start_ = false;
    prev_hash_ = false;
    prev_path_sep_ = false;
    dollar_ = false;
    fragment_ = false;
    rep_ = false;
    place(space);
    out_ += open_char(t.delimiter);
    if (t.delimiter == Delimiter::Brace) {
      if (f.empty) {
        glue_ = true;  // `{}` prints as a unit
      } else if (brace_needs_lines(t.stream)) {
        f.lines = true;
        f.block = true;
        ++indent_;
        newline();
      } else if (after_path_sep) {
        f.tight = true;  // `use a::{b, c}`
        glue_ = true;
      } else {
        prev_ = Prev::Op;  // a space after an inline `{`
      }
    } else {
      prev_ = Prev::Start;
      glue_ = true;
    }
    stack_.push_back(f);
  }

  void close_frame() {
    Frame f = stack_.back();
    stack_.pop_back();
    if (f.delimiter == Delimiter::None || stack_.empty()) return;
    bool parent_top = stack_.back().top;
    rep_ = f.repetition;
    fragment_ = false;
    dollar_ = false;
    if (f.delimiter == Delimiter::Brace && f.lines) {
      after_brace_ = false;
      newline();
      --indent_;
      place(false);
      out_ += '}';
      prev_ = Prev::Close;
      after_brace_ = stack_.back().block;
      after_brace_top_ = parent_top;
      return;
    }
    after_brace_ = false;
    glue_ = false;
    if (f.delimiter == Delimiter::Brace && !f.empty && !f.tight) place(true);
    out_ += close_char(f.delimiter);
    prev_ = Prev::Close;
    if (f.attribute && stack_.back().block) newline();
    if (f.delimiter == Delimiter::Brace && stack_.back().block && (f.empty || parent_top)) {
      // `fn f() {}` ends an item or statement just as a multi-line body does.
      after_brace_ = true;
      after_brace_top_ = parent_top;
    }
  }

  std::string out_;
  std::string run_;
  int indent_ = 0;
  bool line_start_ = true;
  Prev prev_ = Prev::Start;
  bool glue_ = false;         // the next token follows without a space
  bool after_brace_ = false;  // see settle_brace
  bool after_brace_top_ = false;
  bool attr_start_ = false;     // a `#` that starts a line: an attribute follows
  bool prev_hash_ = false;      // the last token was `#` (or its `!`)
  bool prev_path_sep_ = false;  // the last token was `::`
  bool dollar_ = false;         // the last token was `$`
  bool fragment_ = false;       // the last token was a name after `$`
  bool rep_ = false;            // just after `$(...)`, or its separator
  bool generic_name_ = false;   // see word
  bool int_literal_ = false;
  bool dot_literal_ = false;
  std::string_view last_word_;
  Vec<Frame> stack_;
};

}  // namespace

void append_text(std::string& out, const TokenStream& tokens) {
  // The pieces walk with an explicit stack: streams built by generated code
  // are not bounded by the lexer's depth check, and printing must never
  // exhaust the stack.
  TextPieces pieces(tokens.begin(), tokens.end());
  for (std::string_view p = pieces.next(); !p.empty(); p = pieces.next()) out += p;
}

std::string to_text(const TokenStream& tokens) {
  std::string out;
  append_text(out, tokens);
  return out;
}

std::string to_source(const TokenStream& tokens) {
  SourceWriter writer;
  return writer.run(tokens);
}

}  // namespace zarnel
