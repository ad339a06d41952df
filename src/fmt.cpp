#include "src/fmt.h"

#include <array>
#include <cstring>

#include "core/ascii.h"
#include "core/hash_index.h"
#include "core/literal.h"
#include "core/opt.h"
#include "core/unicode_xid.h"
#include "core/utf8.h"
#include "core/vec.h"
#include "src/ast.h"
#include "src/attr.h"
#include "src/span.h"

namespace zarnel {
namespace {

bool contains(const Vec<std::string>& names, std::string_view name) {
  for (const std::string& n : names) {
    if (n == name) return true;
  }
  return false;
}

// Sets and maps this small are searched faster than hashed; wide structs
// and long strings switch to hashing so the cost stays linear.
constexpr size_t kSmall = 16;

// Adds positions [from, names) of `name_at` to `index`.
template <class NameAt>
void index_names(HashIndex& index, size_t from, size_t names, const NameAt& name_at) {
  index.reserve(names);
  for (size_t i = from; i < names; ++i) index.add(hash_text(name_at(i)), i);
}

}  // namespace

Vec<std::string> explicit_named_args(syntax::Cursor& reader) {
  Vec<std::string> names;
  HashIndex hashed;  // positions in `names`, once there are more than a few
  auto name_at = [&](size_t i) -> std::string_view { return names[i]; };
  auto known = [&](std::string_view name) {
    if (hashed.empty()) return contains(names, name);
    for (HashIndex::Probe p = hashed.probe(hash_text(name)); p.more(); p.next()) {
      if (names[p.position()] == name) return true;
    }
    return false;
  };
  while (!reader.at_end()) {
    if (reader.peek_punct(',') && reader.peek_ident(1) && reader.peek_punct('=', 2)) {
      reader.next();
      std::string name = reader.next().ident_text();
      reader.next();
      if (!known(name)) {
        names.push_back(std::move(name));
        if (!hashed.empty()) {
          index_names(hashed, names.size() - 1, names.size(), name_at);
        } else if (names.size() > kSmall) {
          index_names(hashed, 0, names.size(), name_at);
        }
      }
      continue;
    }
    reader.next();
  }
  return names;
}

namespace {

bool ascii_ident_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Names that cannot be raw identifiers, so `{r#self}` and the like are not
// turned into one.
bool valid_raw_name(std::string_view name) {
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  return name != "_" && name != "self" && name != "Self" && name != "super" && name != "crate";
}

// The key a placeholder's candidate is looked up under: a position's number
// or a name's text, in two separate spaces, like FieldMember equality.
struct MemberKey {
  bool named = false;
  uint32_t index = 0;
  std::string_view text;  // a view into the format string's value
};

Opt<uint32_t> decimal_u32(std::string_view digits) {
  uint64_t value = 0;
  for (char c : digits) {
    value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

bool starts_unicode_ident(std::string_view read) {
  const utf8::Scalar c = utf8::decode(read);
  return c.length > 1 && is_xid_start(c.value);
}

// An identifier's text as the system compares it (`r#` counts), without
// building a string.
bool same_text(const TokenTree& ident, std::string_view text) {
  if (!ident.raw) return text == ident.text;
  return text.size() == ident.text.size() + 2 && text.starts_with("r#") &&
         text.substr(2) == ident.text;
}

// How many leading bytes of `read` are ASCII digits.
size_t int_length(std::string_view read) {
  size_t n = 0;
  while (n < read.size() && read[n] >= '0' && read[n] <= '9') ++n;
  return n;
}

// How many leading bytes of `read` are a `r#` and identifier characters.
size_t ident_length(std::string_view read) {
  size_t n = 0;
  if (read.substr(0, 2) == "r#") n = 2;
  while (n < read.size()) {
    if (ascii_ident_char(read[n])) {
      ++n;
      continue;
    }
    // Field names may be any Rust identifier: `{größe}` names `größe`.
    const utf8::Scalar c = utf8::decode(read, n);
    if (c.length == 0 || c.value < 0x80 || !is_xid_continue(c.value)) break;
    n += c.length;
  }
  return n;
}

std::string_view take_prefix(std::string_view& read, size_t n) {
  std::string_view taken = read.substr(0, n);
  read.remove_prefix(n);
  return taken;
}

// Calls `each(digits)` for the `N` of each `N$` in a placeholder's format
// spec (the text after `:`): a width or precision taken from an argument by
// position, as in `{:>1$}`, `{:.2$}`, `{:0$}`. Such a spec reads
// `[[fill]align][sign]['#']['0'][width]['.' precision][type]`; `digits` is a
// view into `spec`.
template <class Each>
void for_each_count_position(std::string_view spec, const Each& each) {
  auto align = [&](size_t at) {
    return at < spec.size() && (spec[at] == '<' || spec[at] == '^' || spec[at] == '>');
  };
  // The fill is any one scalar, `$` and digits included.
  const size_t fill = utf8::decode(spec).length;
  size_t i = fill != 0 && align(fill) ? fill + 1 : align(0) ? 1 : 0;
  auto at = [&](size_t k, char c) { return i + k < spec.size() && spec[i + k] == c; };
  if (at(0, '+') || at(0, '-')) ++i;
  if (at(0, '#')) ++i;
  if (at(0, '0') && !at(1, '$')) ++i;  // the zero flag, unless `0$` is the width
  auto count = [&] {
    const std::string_view rest = spec.substr(i);
    const size_t digits = int_length(rest);
    const size_t name = digits == 0 ? ident_length(rest) : 0;
    const size_t n = digits + name;
    if (n == 0 || n == rest.size() || rest[n] != '$') {
      i += digits;  // a literal count; or a name that is the type
      return;
    }
    if (digits != 0) each(rest.substr(0, digits));
    i += n + 1;
  };
  count();
  if (at(0, '.')) {
    ++i;
    if (at(0, '*')) return;
    count();
  }
}

// The body of a literal written exactly as string_literal_text writes its
// value: plain quotes around text that needs no escape (so holds no quote,
// backslash or carriage return). That body is the value itself.
Opt<std::string_view> written_body(std::string_view text) {
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return std::nullopt;
  std::string_view body = text.substr(1, text.size() - 2);
  if (!prints_unescaped(body)) return std::nullopt;
  return body;
}

// Whether `spans`, sorted by id, holds `span`.
bool holds(const Vec<Span>& spans, Span span) {
  size_t lo = 0, hi = spans.size();
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (spans[mid].id < span.id) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo < spans.size() && spans[lo] == span;
}

// `stream` with every identifier whose span is in `refs` (sorted) given the
// resolution `resolution_of(ident)` returns (0: its own). The walk nests as
// deep as the arguments, which the scanner and the input decoder bound.
template <class ResolutionOf>
TokenStream with_resolutions(const TokenStream& stream, const Vec<Span>& refs,
                             const ResolutionOf& resolution_of) {
  TokenStream out;
  out.reserve(stream.size());
  for (const TokenTree& t : stream) {
    if (t.is_group()) {
      out.push(TokenTree::group(t.delimiter, with_resolutions(t.stream, refs, resolution_of),
                                t.span, t.open, t.close));
    } else if (t.is_ident() && holds(refs, t.span)) {
      out.push(TokenTree::ident_resolved_at(t.text, t.span, resolution_of(t), t.raw));
    } else {
      out.push(t);
    }
  }
  return out;
}

}  // namespace

std::string take_int(std::string_view& read) {
  return std::string(take_prefix(read, int_length(read)));
}

std::string take_ident(std::string_view& read) {
  return std::string(take_prefix(read, ident_length(read)));
}

void Display::expand_shorthand(const Vec<Field>& fields) {
  // Members of one field list are all named or all positions, and position i
  // is the i-th field; names are looked up in a map built on first need, so
  // long strings over wide structs stay linear.
  const bool positional = !fields.empty() && !fields[0].member.is_named();
  HashIndex by_name;  // positions in `fields`
  auto hashed_field = [&](std::string_view text) -> Opt<size_t> {
    for (HashIndex::Probe p = by_name.probe(hash_text(text)); p.more(); p.next()) {
      if (same_text(*fields[p.position()].member.ident, text)) return p.position();
    }
    return std::nullopt;
  };
  auto field_position = [&](const MemberKey& key) -> Opt<size_t> {
    if (!key.named) {
      if (positional && key.index < fields.size()) return key.index;
      return std::nullopt;
    }
    if (positional || fields.empty()) return std::nullopt;
    if (fields.size() <= kSmall) {
      for (size_t i = 0; i < fields.size(); ++i) {
        if (same_text(*fields[i].member.ident, key.text)) return i;
      }
      return std::nullopt;
    }
    if (by_name.empty()) {
      by_name.reserve(fields.size());
      for (size_t i = 0; i < fields.size(); ++i) {
        // The first field of a name keeps it.
        const std::string name = fields[i].member.ident->ident_text();
        if (!hashed_field(name)) by_name.add(hash_text(name), i);
      }
    }
    return hashed_field(key.text);
  };

  // `.name` and `.N` in the arguments read the locals the pattern binds,
  // so they resolve where those bindings do.
  if (!member_refs.empty()) {
    // Both kinds of input number their spans in reading order, so the refs
    // come sorted already and this insertion sort only checks.
    for (size_t i = 1; i < member_refs.size(); ++i) {
      for (size_t j = i; j > 0 && member_refs[j].id < member_refs[j - 1].id; --j) {
        const Span held = member_refs[j];
        member_refs[j] = member_refs[j - 1];
        member_refs[j - 1] = held;
      }
    }
    args = with_resolutions(args, member_refs, [&](const TokenTree& local) {
      // A position's local is `_N`; a name's is the name.
      const std::string text = local.ident_text();
      MemberKey key{true, 0, text};
      const std::string_view digits = std::string_view(text).substr(1);
      if (positional && text[0] == '_' && !digits.empty() && int_length(digits) == digits.size()) {
        if (Opt<uint32_t> index = decimal_u32(digits)) key = MemberKey{false, *index, {}};
      }
      Opt<size_t> position = field_position(key);
      return position ? member_span(fields[*position].member) : Span{};
    });
  }

  // The value is a view of the literal itself unless escapes had to be
  // resolved into `resolved`. Most format strings are already written the
  // way a rewrite writes them, which one look at the text tells.
  std::string resolved;
  Opt<std::string_view> read_value = written_body(fmt.text);
  const bool as_written = read_value.has_value();
  if (!as_written) read_value = string_value(fmt.text, resolved);
  if (!read_value) return;  // not a string we can read: the write macro judges it
  const std::string_view value = *read_value;
  std::string_view read = value;

  // The rewritten text is built only once a placeholder changes (`{0}` reads
  // `{field__0}`); until then the value stands as it is. When the value needs
  // no escape, neither does the rewritten text (bindings are identifiers), so
  // it is built as the finished literal, quotes and all.
  const bool unescaped = as_written || prints_unescaped(value);
  std::string rewritten;
  size_t copied = 0;  // value[0, copied) is in `rewritten`
  auto replace = [&](std::string_view written, std::string_view binding) {
    if (written == binding) return;
    if (copied == 0) {
      rewritten.reserve(value.size() + 16);
      if (unescaped) rewritten.push_back('"');
    }
    const size_t at = static_cast<size_t>(written.data() - value.data());
    rewritten.append(value.substr(copied, at - copied));
    rewritten.append(binding);
    copied = at + written.size();
  };

  // The names the arguments bind: the explicit ones, read once a placeholder
  // names a binding, and those added so far. Few are searched where they
  // are; many are hashed, so long strings stay linear. Nothing of the
  // display changes until the whole string has been read.
  Vec<NamedArg> added;
  Vec<std::string> explicit_names;
  HashIndex hashed_names;  // positions in explicit_names, then in added
  auto name_at = [&](size_t i) -> std::string_view {
    return i < explicit_names.size() ? explicit_names[i] : added[i - explicit_names.size()].binding;
  };
  bool names_read = false;
  auto already_named = [&](std::string_view name) {
    if (!names_read) {
      syntax::Cursor reader(args);
      explicit_names = explicit_named_args(reader);
      size_t braces = 0;
      for (char c : read) braces += c == '{';
      added.reserve(1 + braces);
      names_read = true;
      // Many explicit names are hashed from the start: a string that only
      // names them adds nothing, and would search them all at every
      // placeholder.
      if (explicit_names.size() > kSmall) {
        index_names(hashed_names, 0, explicit_names.size(), name_at);
      }
    }
    if (!hashed_names.empty()) {
      for (HashIndex::Probe p = hashed_names.probe(hash_text(name)); p.more(); p.next()) {
        if (name_at(p.position()) == name) return true;
      }
      return false;
    }
    if (contains(explicit_names, name)) return true;
    for (const NamedArg& arg : added) {
      if (arg.binding == name) return true;
    }
    return false;
  };
  // After a name is added; every name is there once.
  auto note_named = [&] {
    const size_t names = explicit_names.size() + added.size();
    if (hashed_names.empty() && names <= kSmall) return;
    index_names(hashed_names, hashed_names.empty() ? 0 : names - 1, names, name_at);
  };

  const Span span = fmt.span;
  bool bonus = false;
  ImpliedBounds bounds;
  bool trailing_comma = !args.empty() && args.back().is_punct(',');

  if (read.find('}') != std::string_view::npos) requires_fmt_machinery = true;

  // `field__` and room for any 32-bit position after it.
  static constexpr std::string_view kFieldPrefix = "field__";
  std::array<char, 24> position_binding{};
  std::memcpy(position_binding.data(), kFieldPrefix.data(), kFieldPrefix.size());
  std::string binding_storage;
  // Binds what a placeholder, or a count in its spec, names where it is
  // `written`: a field (at `position`) or a name the arguments may give.
  auto bind = [&](const MemberKey& key, std::string_view written, Opt<size_t> position,
                  bool as_display) {
    std::string_view local = key.text;
    std::string_view binding = local;
    NamedArg::Local form = NamedArg::Local::Same;
    if (!key.named) {
      // Position N reads the local `_N`, bound as `field__N`: written
      // straight into a buffer, the one form a position takes.
      char* first = position_binding.data();
      // A 32-bit value always fits.
      char* end = ascii::write_decimal(first + kFieldPrefix.size(), key.index);
      binding = std::string_view(first, static_cast<size_t>(end - first));
      form = NamedArg::Local::FieldPrefixed;
    } else if (local.starts_with("r#")) {
      binding_storage.assign("r_").append(local.substr(2));
      binding = binding_storage;
      form = NamedArg::Local::Raw;
    } else if (local.starts_with("_")) {
      binding_storage.assign("field_").append(local);
      binding = binding_storage;
      form = NamedArg::Local::FieldPrefixed;
    }
    replace(written, binding);

    if (already_named(binding)) return;
    NamedArg& arg = added.emplace_back(NamedArg{std::string(binding)});
    note_named();
    if (position) arg.resolved = member_span(fields[*position].member);
    arg.local = form;
    arg.comma = !trailing_comma;
    if (as_display) {
      arg.as_display = true;
      bonus = true;
    }
    trailing_comma = false;
  };
  // `N$` in a width or precision reads what `{N}` reads: on a tuple struct
  // or variant, field N where there is one (the write macro would look for
  // a positional argument N). `name$` needs nothing: the format string reads
  // a field's local by its name already.
  auto bind_counts = [&] {
    if (!positional || read.empty() || read[0] != ':') return;
    const size_t close = read.find('}');
    if (close == std::string_view::npos) return;
    for_each_count_position(read.substr(1, close - 1), [&](std::string_view digits) {
      const Opt<uint32_t> number = decimal_u32(digits);
      if (!number) return;
      const MemberKey key{false, *number, {}};
      if (const Opt<size_t> field = field_position(key)) bind(key, digits, field, false);
    });
  };

  for (;;) {
    size_t brace = read.find('{');
    if (brace == std::string_view::npos) break;
    requires_fmt_machinery = true;
    read.remove_prefix(brace + 1);
    if (!read.empty() && read[0] == '{') {
      read.remove_prefix(1);
      continue;
    }
    if (read.empty()) return;  // abandon: `{` at the end

    MemberKey key;
    std::string_view written;  // the placeholder's name as written
    char c = read[0];
    if (c >= '0' && c <= '9') {
      written = take_prefix(read, int_length(read));
      Opt<uint32_t> number = decimal_u32(written);
      if (!number) return;  // abandon: past 32 bits
      key = MemberKey{false, *number, {}};
      // Otherwise a positional reference to an explicit argument: left as is.
      if (!field_position(key)) {
        bind_counts();
        continue;
      }
    } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
               starts_unicode_ident(read)) {
      written = take_prefix(read, ident_length(read));
      // No identifier can be made of `r#self` and the like: left as text for
      // the write macro to judge.
      if (written.starts_with("r#") && !valid_raw_name(written.substr(2))) continue;
      key = MemberKey{true, 0, written};
    } else {
      bind_counts();
      continue;  // `{}`, `{:?}`, `{ x }`: left as written
    }

    Opt<size_t> position = field_position(key);
    if (position) {
      size_t close = read.find('}');
      if (close == std::string_view::npos) return;  // abandon
      std::string_view spec = read.substr(0, close);
      Trait trait = Trait::Display;
      if (!spec.empty()) {
        switch (spec.back()) {
          case '?': trait = Trait::Debug; break;
          case 'o': trait = Trait::Octal; break;
          case 'x': trait = Trait::LowerHex; break;
          case 'X': trait = Trait::UpperHex; break;
          case 'p': trait = Trait::Pointer; break;
          case 'b': trait = Trait::Binary; break;
          case 'e': trait = Trait::LowerExp; break;
          case 'E': trait = Trait::UpperExp; break;
          default: break;
        }
      }
      bounds.insert({*position, trait});
    }

    bind(key, written, position, !read.empty() && read[0] == '}' && position);
    bind_counts();
  }

  // The whole string is read: nothing abandons from here on.
  if (copied != 0) {
    rewritten.append(value.substr(copied));
    if (unescaped) {
      rewritten.push_back('"');
    } else {
      rewritten = string_literal_text(rewritten);
    }
    fmt = TokenTree::literal({}, span);
    fmt.text = std::move(rewritten);  // the finished text moves in, uncopied
  } else if (!as_written) {
    fmt = TokenTree::literal(string_literal_text(value), span);
  }
  named_args = std::move(added);
  has_bonus_display = bonus;
  implied_bounds = std::move(bounds);
}

}  // namespace zarnel
