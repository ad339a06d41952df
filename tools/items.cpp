#include "tools/items.h"

#include <optional>
#include <string_view>

#include "core/limits.h"
#include "core/literal.h"
#include "text/printer.h"

namespace zarnel::tool {
namespace {

using Tree = TokenTree;

bool is_outer_attribute(const Tree* p, const Tree* end) {
  return p + 1 < end && p->is_punct('#') && (p + 1)->is_group(Delimiter::Bracket);
}

bool is_inner_attribute(const Tree* p, const Tree* end) {
  return p + 2 < end && p->is_punct('#') && (p + 1)->is_punct('!') &&
         (p + 2)->is_group(Delimiter::Bracket);
}

struct ErrorPath {
  Span first;
  Span last;
};

struct Range {
  const Tree* begin;
  const Tree* end;
};

// The comma-separated parts of [p, end), without the empty part a trailing
// comma leaves.
std::vector<Range> split_commas(const Tree* p, const Tree* end) {
  std::vector<Range> parts;
  while (p != end) {
    const Tree* first = p;
    while (p != end && !p->is_punct(',')) ++p;
    parts.push_back(Range{first, p});
    if (p != end) ++p;  // the comma
  }
  return parts;
}

// What a derive of Error may be called: `Error` and its `use ... as` names.
using Names = std::vector<std::string>;

bool names_error(const Tree& segment, const Names& aliases) {
  if (!segment.is_ident()) return false;
  if (segment.text == "Error") return true;
  for (const std::string& alias : aliases) {
    if (segment.text == alias) return true;
  }
  return false;
}

// For the contents of an attribute, `derive(...)`: when one of the listed
// paths ends in the segment `Error` (or an alias of it), that path's first
// and last token.
std::optional<ErrorPath> derive_of_error(Range attr, const Names& aliases) {
  if (attr.end - attr.begin != 2 || !attr.begin[0].is_keyword("derive") ||
      !attr.begin[1].is_group(Delimiter::Parenthesis)) {
    return std::nullopt;
  }
  const TokenStream& list = attr.begin[1].stream;
  for (const Range& path : split_commas(list.begin(), list.end())) {
    const Tree* last = path.end - 1;
    if (path.end != path.begin && names_error(*last, aliases)) {
      return ErrorPath{path.begin->span, last->span};
    }
  }
  return std::nullopt;
}

// For the contents of `cfg_attr(PRED, ATTR, ...)`: the predicate and the
// attributes, at least one of them.
std::optional<std::vector<Range>> cfg_attr_parts(Range attr) {
  if (attr.end - attr.begin != 2 || !attr.begin[0].is_keyword("cfg_attr") ||
      !attr.begin[1].is_group(Delimiter::Parenthesis)) {
    return std::nullopt;
  }
  const TokenStream& list = attr.begin[1].stream;
  std::vector<Range> parts = split_commas(list.begin(), list.end());
  if (parts.size() < 2 || parts[0].begin == parts[0].end) return std::nullopt;
  return parts;
}

std::string range_text(Range r) {
  TokenStream tokens;
  tokens.append(r.begin, r.end);
  return to_text(tokens);
}

struct DeriveAttr {
  ErrorPath path;
  std::vector<std::string> conditions;  // predicates, outermost first
};

// Whether the contents of one attribute derive Error, directly or inside
// (nested) `cfg_attr`s; fills `out` when so.
bool derive_in(Range attr, const Names& aliases, uint32_t depth, DeriveAttr& out) {
  if (auto path = derive_of_error(attr, aliases)) {
    out.path = *path;
    return true;
  }
  std::optional<std::vector<Range>> parts;
  if (depth >= kMaxDepth || !(parts = cfg_attr_parts(attr))) return false;
  for (size_t i = 1; i < parts->size(); ++i) {
    DeriveAttr inner;
    if (!derive_in((*parts)[i], aliases, depth + 1, inner)) continue;
    out.path = inner.path;
    out.conditions.push_back(range_text((*parts)[0]));
    out.conditions.insert(out.conditions.end(), inner.conditions.begin(), inner.conditions.end());
    return true;
  }
  return false;
}

bool holds(const std::vector<std::string>& conditions, Range predicate) {
  const std::string text = range_text(predicate);
  for (const std::string& c : conditions) {
    if (c == text) return true;
  }
  return false;
}

// Appends what the contents of one attribute become for the derive: the
// derive of Error itself goes (once); a `cfg_attr` whose predicate is one of
// the derive's conditions gives its attributes, each as `#[...]` spanned at
// `hash`; anything else stays an attribute.
void attribute_for_derive(Range attr, Span hash, const std::vector<std::string>& conditions,
                          const Names& aliases, uint32_t depth, bool& derive_dropped,
                          TokenStream& out) {
  if (!derive_dropped && derive_of_error(attr, aliases)) {
    derive_dropped = true;
    return;
  }
  if (depth < kMaxDepth && !conditions.empty()) {
    if (auto parts = cfg_attr_parts(attr); parts && holds(conditions, (*parts)[0])) {
      for (size_t i = 1; i < parts->size(); ++i) {
        attribute_for_derive((*parts)[i], hash, conditions, aliases, depth + 1, derive_dropped,
                             out);
      }
      return;
    }
  }
  TokenStream contents;
  contents.append(attr.begin, attr.end);
  out.push(TokenTree::punct('#', Spacing::Alone, hash));
  out.push(TokenTree::group(Delimiter::Bracket, std::move(contents), hash));
}

// `path = "..."`: the string's value.
std::optional<std::string> path_value(Range attr) {
  if (attr.end - attr.begin != 3 || !attr.begin[0].is_keyword("path") ||
      !attr.begin[1].is_punct('=') || !is_string_literal(attr.begin[2])) {
    return std::nullopt;
  }
  Opt<std::string> value = string_value(attr.begin[2].text);
  if (!value) return std::nullopt;
  return std::move(*value);
}

bool is_conditional(Range attr) {
  return attr.begin != attr.end &&
         (attr.begin->is_keyword("cfg") || attr.begin->is_keyword("cfg_attr"));
}

Range contents(const Tree* attribute) {
  const TokenStream& s = (attribute + 1)->stream;
  return Range{s.begin(), s.end()};
}

// One past the last tree of the item whose header starts at `p`: its
// top-level `;`, or the first brace group outside angle brackets (so that a
// braced const argument in generics is not taken for a body). When
// `semicolon_only`, only a `;` ends it (`use a::{b, c};`, `const X: S = S {};`).
const Tree* item_end(const Tree* p, const Tree* end, bool semicolon_only) {
  size_t angle = 0;
  for (; p != end; ++p) {
    if (p->is_punct(';')) return p + 1;
    if (p->is_punct('-') && p->spacing == Spacing::Joint && p + 1 != end &&
        (p + 1)->is_punct('>')) {
      ++p;  // `->` is no closing angle bracket
    } else if (p->is_punct('<')) {
      ++angle;
    } else if (p->is_punct('>')) {
      if (angle > 0) --angle;
    } else if (!semicolon_only && angle == 0 && p->is_group(Delimiter::Brace)) {
      return p + 1;
    }
  }
  return end;
}

bool ends_at_semicolon_only(const Tree* p, const Tree* end) {
  if (p->is_keyword("use") || p->is_keyword("type")) return true;
  if (p->is_keyword("static")) return true;
  if (p->is_keyword("const")) {
    const Tree* next = p + 1;
    return !(next != end && (next->is_keyword("fn") || next->is_keyword("unsafe") ||
                             next->is_keyword("async") || next->is_keyword("extern")));
  }
  return false;
}

// Adds to `out` each NAME of an `Error as NAME` in the `use` declarations
// of [p, end), a file or a block (`use a::{Error as E, b};` included), that
// is not in it yet.
void collect_aliases(const Tree* p, const Tree* end, bool in_use, uint32_t depth, Names& out) {
  if (depth >= kMaxDepth) return;
  // in_use: from `use` to its `;`, or in a group of a `use`
  for (; p != end; ++p) {
    if (p->is_keyword("use")) in_use = true;
    if (p->is_punct(';')) in_use = false;
    if (in_use && p + 2 < end && p->is_keyword("Error") && (p + 1)->is_keyword("as") &&
        (p + 2)->is_ident() && !(p + 2)->is_keyword("_")) {
      const std::string alias((p + 2)->text.view());
      bool known = false;
      for (const std::string& a : out) known = known || a == alias;
      if (!known) out.push_back(alias);
    }
    // A group of a `use` holds its paths; any other holds blocks, whose
    // `use` declarations may name it too.
    if (p->is_group()) collect_aliases(p->stream.begin(), p->stream.end(), in_use, depth + 1, out);
  }
}

// What the expander steps over when it skips the item that starts at
// `keyword`: a function's body (also a method's, in an impl), a macro's
// call, or a block of another item (a `const`'s initializer, say).
std::string_view container_of(const Tree* keyword, const Tree* end) {
  for (const Tree* p = keyword; p != end; ++p) {
    if (p->is_keyword("fn") || p->is_keyword("impl") || p->is_keyword("trait")) {
      return "a function body";
    }
    if (p->is_punct('!')) return "a macro call";
    if (p->is_group() || p->is_punct(';') || p->is_punct('=')) break;
  }
  return "a block";
}

// The structs, enums and unions that derive Error anywhere inside
// [p, end), the trees of an item the expander does not read.
void find_skipped(const Tree* p, const Tree* end, const Names& aliases, const std::string& prefix,
                  std::string_view inside, uint32_t depth, std::vector<SkippedItem>& out) {
  if (depth >= kMaxDepth) return;
  while (p != end) {
    bool derives = false;
    while (is_outer_attribute(p, end)) {
      DeriveAttr derive;
      derives = derives || derive_in(contents(p), aliases, 0, derive);
      p += 2;
    }
    if (p == end) return;
    const Tree* keyword = p;
    if (keyword->is_keyword("pub")) {
      ++keyword;
      if (keyword != end && keyword->is_group(Delimiter::Parenthesis)) ++keyword;
    }
    if (derives && keyword + 1 < end && (keyword + 1)->is_ident() &&
        (keyword->is_keyword("struct") || keyword->is_keyword("enum") ||
         keyword->is_keyword("union"))) {
      out.push_back(SkippedItem{prefix + (keyword + 1)->ident_text(), (keyword + 1)->span, inside});
      p = keyword + 2;
      continue;
    }
    if (p->is_group())
      find_skipped(p->stream.begin(), p->stream.end(), aliases, prefix, inside, depth + 1, out);
    ++p;
  }
}

struct Frame {
  const Tree* pos;
  const Tree* end;
  size_t path_length;  // length of the module prefix for this block
};

}  // namespace

FileItems find_items(const TokenStream& file, const std::vector<std::string>& given) {
  FileItems found;
  // A `use` may come after the derives that use its name.
  Names aliases = given;
  collect_aliases(file.begin(), file.end(), false, 0, aliases);
  found.aliases.assign(aliases.begin() + static_cast<ptrdiff_t>(given.size()), aliases.end());
  std::string prefix;  // "a::b::" for items inside `mod a { mod b { ... } }`
  // Module blocks are walked with an explicit stack, bounded like every
  // other walk over nested input; `inline_modules` holds the blocks the
  // frames above the first stand for.
  std::vector<Frame> stack;
  std::vector<InlineModule> inline_modules;
  stack.push_back(Frame{file.begin(), file.end(), 0});

  while (!stack.empty()) {
    Frame& frame = stack.back();
    prefix.resize(frame.path_length);
    const Tree* p = frame.pos;
    const Tree* end = frame.end;
    if (p == end) {
      stack.pop_back();
      if (!inline_modules.empty()) inline_modules.pop_back();
      continue;
    }
    if (is_inner_attribute(p, end)) {
      frame.pos = p + 3;
      continue;
    }

    const Tree* attrs_begin = p;
    const Tree* derive_attr = nullptr;
    DeriveAttr derive{};
    std::optional<std::string> path_attr;
    bool conditional = false;
    while (is_outer_attribute(p, end)) {
      const Range attr = contents(p);
      if (derive_attr == nullptr && derive_in(attr, aliases, 0, derive)) derive_attr = p;
      if (!path_attr) path_attr = path_value(attr);
      conditional = conditional || is_conditional(attr);
      p += 2;
    }
    const Tree* attrs_end = p;
    if (p == end) {
      frame.pos = end;
      continue;
    }

    const Tree* header = p;
    if (p->is_keyword("pub")) {
      ++p;
      if (p != end && p->is_group(Delimiter::Parenthesis)) ++p;
    }
    const Tree* keyword = p;
    const bool has_name = keyword + 1 < end && (keyword + 1)->is_ident();

    if (keyword != end && has_name &&
        (keyword->is_keyword("struct") || keyword->is_keyword("enum") ||
         keyword->is_keyword("union"))) {
      const Tree* name = keyword + 1;
      const Tree* last = item_end(name + 1, end, false);
      frame.pos = last;
      if (derive_attr != nullptr) {
        DerivingItem item;
        item.path = prefix + name->ident_text();
        item.name = name->span;
        item.derive_first = derive.path.first;
        item.derive_last = derive.path.last;
        if (derive.conditions.size() == 1) {
          item.condition = derive.conditions[0];
        } else if (derive.conditions.size() > 1) {
          item.condition = "all(";
          for (size_t i = 0; i < derive.conditions.size(); ++i) {
            if (i > 0) item.condition += ", ";
            item.condition += derive.conditions[i];
          }
          item.condition += ')';
        }
        item.tokens.reserve(static_cast<size_t>(last - attrs_begin) - 2);
        bool derive_dropped = false;
        for (const Tree* a = attrs_begin; a != attrs_end; a += 2) {
          const bool rewritten =
              a == derive_attr || (!derive.conditions.empty() && cfg_attr_parts(contents(a)));
          if (rewritten) {
            attribute_for_derive(contents(a), a->span, derive.conditions, aliases, 0,
                                 derive_dropped, item.tokens);
          } else {
            item.tokens.append(a, a + 2);
          }
        }
        item.tokens.append(header, last);
        found.deriving.push_back(std::move(item));
      }
      continue;
    }

    if (keyword != end && has_name && keyword->is_keyword("mod") && keyword + 2 < end) {
      const Tree* name = keyword + 1;
      if ((keyword + 2)->is_punct(';')) {
        frame.pos = keyword + 3;
        ModuleDecl decl;
        decl.name = name->text;
        decl.path = prefix + name->ident_text();
        decl.inline_modules = inline_modules;
        decl.path_attr = std::move(path_attr);
        decl.conditional = conditional;
        decl.name_span = name->span;
        found.modules.push_back(std::move(decl));
        continue;
      }
      if ((keyword + 2)->is_group(Delimiter::Brace)) {
        frame.pos = keyword + 3;
        if (stack.size() < kMaxDepth) {
          const TokenStream& body = (keyword + 2)->stream;
          std::string inner = prefix + name->ident_text() + "::";
          inline_modules.push_back(
              InlineModule{std::string(name->text.view()), std::move(path_attr)});
          stack.push_back(Frame{body.begin(), body.end(), inner.size()});
          prefix = std::move(inner);
        }
        continue;
      }
    }

    frame.pos = keyword == end ? end : item_end(keyword, end, ends_at_semicolon_only(keyword, end));
    find_skipped(keyword, frame.pos, aliases, prefix, container_of(keyword, frame.pos),
                 static_cast<uint32_t>(stack.size()), found.skipped);
  }
  return found;
}

std::vector<DerivingItem> find_deriving_items(const TokenStream& file) {
  return find_items(file).deriving;
}

}  // namespace zarnel::tool
