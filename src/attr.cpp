#include "src/attr.h"

#include <array>
#include <string_view>

#include "core/limits.h"
#include "core/literal.h"
#include "core/opt.h"
#include "core/quote.h"
#include "core/vec.h"

namespace zarnel {

void ImpliedBounds::insert(ImpliedBound b) {
  const ImpliedBound* first = begin();
  // The first bound not below `b`, by bisection: a display's placeholders
  // mostly come in field order, so most inserts go at the end.
  const ImpliedBound* at = first;
  for (size_t n = size(); n != 0;) {
    const size_t half = n / 2;
    if (at[half] < b) {
      at += half + 1;
      n -= half + 1;
    } else {
      n = half;
    }
  }
  if (at != end() && *at == b) return;
  bounds_.insert(static_cast<size_t>(at - first), b);
}

namespace {

constexpr std::array<std::string_view, 9> kTraitNames = {"Debug",    "Display",  "Octal",
                                                         "LowerHex", "UpperHex", "Pointer",
                                                         "Binary",   "LowerExp", "UpperExp"};

}  // namespace

void to_tokens(Trait trait, TokenBuffer& out) {
  static const Template kPath("::core::fmt::#name");
  kPath.expand(out, {{"name", ident(kTraitNames[static_cast<size_t>(trait)])}});
}

TokenStream trait_path(Trait trait) {
  Span cs = Span::call_site();
  TokenStream out;
  out.reserve(9);
  for (std::string_view segment : {std::string_view("core"), std::string_view("fmt"),
                                   kTraitNames[static_cast<size_t>(trait)]}) {
    out.push(TokenTree::punct(':', Spacing::Joint, cs));
    out.push(TokenTree::punct(':', Spacing::Alone, cs));
    out.push(TokenTree::ident(segment, cs));
  }
  return out;
}

namespace {

// The format arguments as one value for a template hole.
struct FormatArgs {
  const Display& display;
};

void to_tokens(const FormatArgs& args, TokenBuffer& out) { append_format_args(args.display, out); }

}  // namespace

void append_format_args(const Display& display, TokenBuffer& out) {
  out.append(display.args);
  const Span span = display.fmt.span;
  for (const NamedArg& arg : display.named_args) {
    if (arg.comma) out.punct(',', Spacing::Alone, span);
    out.ident(arg.binding, span);
    out.punct('=', Spacing::Alone, span);
    const std::string_view binding = arg.binding;
    switch (arg.local) {
      case NamedArg::Local::Same: out.ident(binding, span, false, arg.resolved); break;
      case NamedArg::Local::FieldPrefixed:
        out.ident(binding.substr(6), span, false, arg.resolved);
        break;
      case NamedArg::Local::Raw: out.ident(binding.substr(2), span, true, arg.resolved); break;
    }
    if (arg.as_display) {
      out.punct('.', Spacing::Alone, span);
      out.ident("as_display", span);
      out.open(Delimiter::Parenthesis, span);
      out.close();
    }
  }
}

void to_tokens(const Display& display, TokenBuffer& out) {
  if (display.requires_fmt_machinery) {
    static const Template kWrite("::core::write!(__formatter, #fmt #args)");
    kWrite.expand(out, {{"fmt", display.fmt}, {"args", FormatArgs{display}}});
  } else {
    static const Template kWriteStr("__formatter.write_str(#fmt)");
    kWriteStr.expand(out, {{"fmt", display.fmt}});
  }
}

// ---------------------------------------------------------------------------
// The reader.

Result<Attrs> get(const Vec<syntax::Attribute>& attributes) {
  Attrs attrs;
  ZARNEL_TRY(get(attributes, attrs));
  return attrs;
}

Status get(const Vec<syntax::Attribute>& attributes, Attrs& attrs,
           const syntax::Attribute** crate_path) {
  for (const syntax::Attribute& attr : attributes) {
    // Most attributes are someone else's (doc comments above all): one look
    // at the path's single plain identifier sorts them out.
    const TokenTree* name = attr.path_ident();
    if (!name || name->raw) continue;
    const std::string_view word = name->text;
    if (word == "error") {
      ZARNEL_TRY(parse_error_attribute(attrs, attr, crate_path));
    } else if (word == "source") {
      ZARNEL_TRY(attr.require_path_only());
      if (attrs.source) return attr.error(Message::DuplicateSource);
      attrs.source = &attr;
    } else if (word == "backtrace") {
      ZARNEL_TRY(attr.require_path_only());
      if (attrs.backtrace) return attr.error(Message::DuplicateBacktrace);
      attrs.backtrace = &attr;
    } else if (word == "from") {
      // `#[from(...)]` and `#[from = ...]` belong to someone else.
      if (attr.style != syntax::Attribute::Style::Path) continue;
      if (attrs.from) return attr.error(Message::DuplicateFrom);
      attrs.from = &attr;
    }
  }
  return ok_status();
}

bool peek_transparent(const syntax::Cursor& reader) { return reader.peek_keyword("transparent"); }

Result<Span> parse_transparent(syntax::Cursor& reader) {
  if (!peek_transparent(reader)) return reader.error("expected `transparent`");
  return reader.next().span;
}

namespace {

// `crate = path` after the keyword, the whole rest of the arguments. The
// path is an optional leading `::`, then identifiers joined by `::`
// (`$crate` from a macro, `crate`, `self` and `super` among them); rustc
// judges what it names, at its own tokens. A macro's `$path` fragment comes
// as an invisible group, read as the path it holds.
Status parse_crate_path(syntax::Cursor& reader) {
  reader.next();  // `crate`
  syntax::Cursor path = reader;
  Opt<Message> problem = Message::CratePathExpectedEquals;
  if (path.peek_punct('=')) {
    path.next();
    while (path.peek_group(Delimiter::None) && !path.peek(1)) {
      const TokenTree& group = path.next();
      path = syntax::Cursor(group.stream, group.close);
    }
    const auto separator = [&path] {
      const TokenTree* t = path.peek();
      if (!t || !t->is_punct(':') || t->spacing != Spacing::Joint || !path.peek_punct(':', 1)) {
        return false;
      }
      path.next();
      path.next();
      return true;
    };
    separator();
    for (problem = std::nullopt; !problem;) {
      const TokenTree* segment = path.peek();
      if (segment && segment->is_ident()) {
        path.next();
        if (!separator()) break;
      } else if (segment && segment->is_literal() &&
                 literal_kind(segment->text) == LiteralKind::Str) {
        problem = Message::CratePathQuoted;
      } else {
        problem = Message::CratePathExpected;
      }
    }
  }
  if (problem) return path.error(*problem);
  return path.expect_end();
}

bool peek_crate(const syntax::Cursor& reader) { return reader.peek_keyword("crate"); }

}  // namespace

syntax::Tokens crate_path_tokens(const syntax::Attribute& attribute) {
  // `crate`, `=`, then the path to the end of the arguments, or the one
  // invisible group that holds it.
  const TokenStream* path = &attribute.list->stream;
  const TokenTree* first = path->begin() + 2;
  while (path->end() - first == 1 && first->is_group(Delimiter::None)) {
    path = &first->stream;
    first = path->begin();
  }
  return syntax::Tokens{first, path->end()};
}

Opt<syntax::Tokens> find_crate_path(const Vec<syntax::Attribute>& attributes) {
  for (const syntax::Attribute& attr : attributes) {
    if (!attr.path_is("error") || attr.style != syntax::Attribute::Style::List) continue;
    auto args = attr.args();
    if (!args || !peek_crate(args.value())) continue;
    if (!parse_crate_path(args.value())) return crate_path_tokens(attr);
  }
  return std::nullopt;
}

Status parse_error_attribute(Attrs& attrs, const syntax::Attribute& attribute,
                             const syntax::Attribute** crate_path) {
  auto args = attribute.args();
  if (!args) return args.take_error();
  syntax::Cursor& reader = args.value();

  // A message, the usual case, starts with its string.
  const bool keyword = reader.peek_ident();
  if (keyword && peek_crate(reader)) {
    ZARNEL_TRY(parse_crate_path(reader));
    if (!crate_path) {
      return attribute.error(Message::CratePathNotOnType);
    }
    if (*crate_path) return attribute.error(Message::DuplicateCratePath);
    *crate_path = &attribute;
    return ok_status();
  }

  if (keyword && peek_transparent(reader)) {
    auto span = parse_transparent(reader);
    if (!span) return span.take_error();
    if (attrs.transparent) {
      return attribute.error(Message::DuplicateTransparent);
    }
    attrs.transparent = Transparent{&attribute, span.value()};
    return reader.expect_end();
  }

  auto fmt = reader.parse_str_literal();
  if (!fmt) return fmt.take_error();
  // The write macro would refuse a suffixed format string, as `format!`
  // does; said here, at the literal, whichever compiler reads it.
  if (const std::string_view suffix = string_suffix(fmt.value()->text); !suffix.empty()) {
    return Error::at(fmt.value()->span, fill_message(Message::StringSuffix, {suffix}));
  }

  TokenStream format_args;
  Vec<Span> member_refs;
  syntax::Cursor ahead = reader;
  if (ahead.peek_punct(',')) ahead.next();
  if (ahead.at_end()) {
    reader.advance_to(ahead);  // a lone trailing comma is dropped
  } else {
    auto scanned = parse_token_expr(reader, false, member_refs);
    if (!scanned) return scanned.take_error();
    format_args = std::move(scanned.value());
  }
  ZARNEL_TRY(reader.expect_end());

  if (attrs.display) {
    return attribute.error(Message::OnlyOneDisplay);
  }
  Display& display = attrs.display.emplace();
  display.original = &attribute;
  display.fmt = *fmt.value();
  display.requires_fmt_machinery = !format_args.empty();
  display.args = std::move(format_args);
  display.member_refs = std::move(member_refs);
  return ok_status();
}

// ---------------------------------------------------------------------------
// The format-argument scanner.

namespace {

bool starts_expression(const TokenTree* t) {
  if (!t) return false;
  if (t->is_ident()) {
    static constexpr std::array<std::string_view, 8> kKeywords = {
        "break", "continue", "if", "in", "match", "mut", "return", "while"};
    if (t->raw) return false;
    for (std::string_view word : kKeywords) {
      if (t->text == word) return true;
    }
    return false;
  }
  if (t->is_punct()) {
    return std::string_view("+&!^,/=><|%;*-").find(t->ch) != std::string_view::npos;
  }
  return false;
}

// A piece of literal text read on its own as a field position: an unsuffixed
// integer literal whose value fits in 32 bits.
Opt<uint32_t> position_from_text(std::string_view text) {
  if (text.empty() || literal_kind(text) != LiteralKind::Int) {
    return std::nullopt;
  }
  auto lit = parse_int_literal(text);
  if (!lit || !lit->suffix.empty() || !lit->value || *lit->value > UINT32_MAX) {
    return std::nullopt;
  }
  return static_cast<uint32_t>(*lit->value);
}

Result<uint32_t> read_position(const TokenTree& literal) {
  auto lit = parse_int_literal(literal.text);
  if (!lit || !lit->suffix.empty()) {
    return Error::at(literal.span, Message::ExpectedUnsuffixedInteger);
  }
  if (!lit->value || *lit->value > UINT32_MAX) {
    return Error::at(literal.span, Message::NumberTooLarge);
  }
  return static_cast<uint32_t>(*lit->value);
}

// `_N`, the name the destructuring binds position N to.
std::string binding_name(uint32_t position) {
  std::string name(1, '_');
  name += std::to_string(position);
  return name;
}

// An invisible group is what macro_rules hands over for a fragment such as
// `$e:expr`: one operand however many tokens it holds. The compiler reads
// such a group in a derive's answer as its bare contents, so `$e * 2` with
// `1 + 2` would become `1 + 2 * 2`. Parentheses keep it one operand where a
// neighbour could bind tighter: an operator before it (`-`, `&`, `*`, ...)
// or after it (`* 2`, `.len()`, `?`, `[0]`, `(x)`, `as`). A group of one
// tree, one standing alone between commas, after `=` or before `=>`, and
// one after a `.` (a member, which parentheses would break) stay as they
// are. The parentheses carry the call site, so no lint takes them for the
// user's.
bool binds_before(const TokenStream& out) {
  if (out.empty()) return false;
  const TokenTree& t = out.back();
  if (!t.is_punct() || t.ch == ',' || t.ch == ';') return false;
  const TokenTree* before = out.size() >= 2 ? &out[out.size() - 2] : nullptr;
  const bool after_joint = before && before->is_punct() && before->spacing == Spacing::Joint;
  if (t.ch == '=' && !after_joint) return false;                      // `name = `
  if (t.ch == '>' && after_joint && before->ch == '=') return false;  // `=>`
  return true;
}

bool binds_after(const syntax::Cursor& reader) {
  const TokenTree* t = reader.peek();
  if (!t) return false;
  if (t->is_group()) {
    return t->delimiter == Delimiter::Parenthesis || t->delimiter == Delimiter::Bracket;
  }
  if (t->is_ident()) return t->is_keyword("as");
  if (!t->is_punct()) return false;
  const bool joint = t->spacing == Spacing::Joint;
  switch (t->ch) {
    case ',':
    case ';':
    case ':': return false;
    case '=': return joint && reader.peek_punct('=', 1);  // `==`, not `=` or `=>`
    case '!': return joint && reader.peek_punct('=', 1);  // `!=`, not a macro's `!`
    default: return true;
  }
}

bool needs_parentheses(const TokenTree& group, const TokenStream& out,
                       const syntax::Cursor& reader) {
  if (group.stream.size() < 2) return false;
  if (!out.empty() && out.back().is_punct('.')) return false;
  return binds_before(out) || binds_after(reader);
}

Result<TokenStream> scan(syntax::Cursor& reader, bool begin_expr, uint32_t depth,
                         Vec<Span>& member_refs) {
  if (depth > kMaxDepth) {
    return reader.error("format arguments nested too deeply");
  }
  TokenStream out;
  // About one tree out for each tree in: room for them all at once.
  if (!reader.at_end()) out.reserve(static_cast<size_t>(reader.limit() - reader.position()));
  while (!reader.at_end()) {
    if (begin_expr && reader.peek_punct('.')) {
      const TokenTree* after = reader.peek(1);
      // A field's name in any edition: in one where it is a keyword, no
      // field has it, and the local it turns into fails as the keyword
      // would have.
      if (syntax::is_name_ident(after, Edition::Any)) {
        reader.next();
        member_refs.push_back(after->span);
        begin_expr = false;
        continue;
      }
      if (after && is_int_literal(*after)) {
        reader.next();
        const TokenTree& literal = reader.next();
        auto position = read_position(literal);
        if (!position) return position.take_error();
        out.push(TokenTree::ident(binding_name(position.value()), literal.span));
        member_refs.push_back(literal.span);
        begin_expr = false;
        continue;
      }
      if (after && is_float_literal(*after)) {
        // `.0.1` arrives as `.` and the float `0.1`: two positions.
        std::string_view text = after->text;
        size_t dot = text.find('.');
        if (dot != std::string_view::npos && text.find('.', dot + 1) == std::string_view::npos) {
          auto a = position_from_text(text.substr(0, dot));
          auto b = position_from_text(text.substr(dot + 1));
          if (a && b) {
            reader.next();
            reader.next();
            Span span = after->span;
            out.push(TokenTree::ident(binding_name(*a), span));
            member_refs.push_back(span);
            out.push(TokenTree::punct('.', Spacing::Alone, span));
            out.push(TokenTree::u32_unsuffixed(*b, span));
            begin_expr = false;
            continue;
          }
        }
      }
    }

    begin_expr = starts_expression(reader.peek());

    const TokenTree& tree = reader.next();
    if (tree.is_group() && tree.delimiter != Delimiter::None) {
      syntax::Cursor inner(tree.stream, tree.close);
      auto contents = scan(inner, true, depth + 1, member_refs);
      if (!contents) return contents.take_error();
      out.push(TokenTree::group(tree.delimiter, std::move(contents.value()), tree.span));
    } else if (tree.is_group() && needs_parentheses(tree, out, reader)) {
      TokenStream whole;
      whole.push(tree);
      out.push(TokenTree::group(Delimiter::Parenthesis, std::move(whole), Span::call_site()));
    } else {
      out.push(tree);
    }
  }
  return out;
}

}  // namespace

Result<TokenStream> parse_token_expr(syntax::Cursor& reader, bool begin_expr,
                                     Vec<Span>& member_refs) {
  return scan(reader, begin_expr, 0, member_refs);
}

}  // namespace zarnel
