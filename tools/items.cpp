#include "tools/items.h"

#include <optional>
#include <string_view>

#include "host/limits.h"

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

// For the contents of `#[...]`: when it is `derive(...)` and one of the listed
// paths ends in the segment `Error`, that path's first and last token.
std::optional<ErrorPath> derive_of_error(const TokenStream& attr) {
  if (attr.size() != 2 || !attr[0].is_keyword("derive") ||
      !attr[1].is_group(Delimiter::Parenthesis)) {
    return std::nullopt;
  }
  const TokenStream& list = attr[1].stream;
  const Tree* p = list.begin();
  const Tree* end = list.end();
  while (p != end) {
    const Tree* first = p;
    while (p != end && !p->is_punct(',')) ++p;
    const Tree* last = p - 1;
    if (p != first && last->is_ident() && last->text == "Error") {
      return ErrorPath{first->span, last->span};
    }
    if (p != end) ++p;  // the comma
  }
  return std::nullopt;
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
    return !(next != end &&
             (next->is_keyword("fn") || next->is_keyword("unsafe") ||
              next->is_keyword("async") || next->is_keyword("extern")));
  }
  return false;
}

struct Frame {
  const Tree* pos;
  const Tree* end;
  size_t path_length;  // length of the module prefix for this block
};

}  // namespace

std::vector<DerivingItem> find_deriving_items(const TokenStream& file) {
  std::vector<DerivingItem> found;
  std::string prefix;  // "a::b::" for items inside `mod a { mod b { ... } }`
  // Module blocks are walked with an explicit stack, bounded like every
  // other walk over nested input.
  std::vector<Frame> stack;
  stack.push_back(Frame{file.begin(), file.end(), 0});

  while (!stack.empty()) {
    Frame& frame = stack.back();
    prefix.resize(frame.path_length);
    const Tree* p = frame.pos;
    const Tree* end = frame.end;
    if (p == end) {
      stack.pop_back();
      continue;
    }
    if (is_inner_attribute(p, end)) {
      frame.pos = p + 3;
      continue;
    }

    const Tree* attrs_begin = p;
    const Tree* derive_attr = nullptr;
    ErrorPath error_path{};
    while (is_outer_attribute(p, end)) {
      if (derive_attr == nullptr) {
        if (auto path = derive_of_error((p + 1)->stream)) {
          derive_attr = p;
          error_path = *path;
        }
      }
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
        item.derive_first = error_path.first;
        item.derive_last = error_path.last;
        item.tokens.reserve(static_cast<size_t>(last - attrs_begin) - 2);
        item.tokens.append(attrs_begin, derive_attr);
        item.tokens.append(derive_attr + 2, attrs_end);
        item.tokens.append(header, last);
        found.push_back(std::move(item));
      }
      continue;
    }

    if (keyword != end && has_name && keyword->is_keyword("mod") &&
        keyword + 2 < end && (keyword + 2)->is_group(Delimiter::Brace)) {
      frame.pos = keyword + 3;
      if (stack.size() < kMaxDepth) {
        const Tree* name = keyword + 1;
        const TokenStream& body = (keyword + 2)->stream;
        std::string inner = prefix + name->ident_text() + "::";
        stack.push_back(Frame{body.begin(), body.end(), inner.size()});
        prefix = std::move(inner);
      }
      continue;
    }

    frame.pos = keyword == end
                    ? end
                    : item_end(keyword, end, ends_at_semicolon_only(keyword, end));
  }
  return found;
}

}  // namespace zarnel::tool
