// Finding the items of a source file that derive Error, and cutting out the
// tokens the derive receives for each, as the compiler would hand them over.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/token.h"

namespace zarnel::tool {

struct DerivingItem {
  // The module path and name, e.g. `net::ReadError`.
  std::string path;
  // The item without the derive attribute that names Error: its other
  // attributes, visibility, name, generics and body (with a trailing `;`).
  TokenStream tokens;
  Span name;
  // The `Error` path inside the derive list: where the compiler points for
  // problems that the derive reports at its call site.
  Span derive_first;
  Span derive_last;
  // For a derive inside `#[cfg_attr(PRED, ...)]`: the predicate under which
  // it applies (nested ones as `all(A, B)`), as canonical token text; empty
  // for a plain derive. Other `cfg_attr`s of the item whose predicate reads
  // the same are taken to hold as well and their attributes are passed on.
  std::string condition;
};

// An enclosing inline module, `mod NAME { ... }`: its name and the value of
// its `#[path = "..."]`, which names its directory instead.
struct InlineModule {
  std::string name;
  std::optional<std::string> path;
};

// An outline module, `mod NAME;`: its body is another file, found from the
// declaring file's place, the inline modules around the declaration and
// its `#[path = "..."]`.
struct ModuleDecl {
  std::string name;  // the file name stem: a raw identifier without `r#`
  // The module path and name, e.g. `net::tcp`.
  std::string path;
  std::vector<InlineModule> inline_modules;  // outermost first
  std::optional<std::string> path_attr;
  // Carries `#[cfg(...)]` or `#[cfg_attr(...)]`: the compiler may never
  // look for its file.
  bool conditional = false;
  Span name_span;
};

// A struct, enum or union that derives Error where the expander does not
// read: inside a function body, a macro call or another block.
struct SkippedItem {
  std::string path;  // the enclosing modules and the item's name
  Span name;
  std::string_view inside;  // "a function body", "a macro call", "a block"
};

struct FileItems {
  std::vector<DerivingItem> deriving;
  std::vector<ModuleDecl> modules;
  std::vector<SkippedItem> skipped;
  // The other names `Error` is imported as: each `Error as NAME` of the
  // file's `use` declarations, in order, without the `aliases` given.
  std::vector<std::string> aliases;
};

// Every struct, enum and union whose outer attributes hold a `derive(...)`
// listing a path that ends in `Error`, or in a name the file's `use`
// declarations give `Error` (`use zarnel::Error as ThisErr;`) or one of
// `aliases` (also inside `#[cfg_attr(PRED, ...)]`), and every outline module
// declaration, at the top level of `file` and inside inline
// `mod NAME { ... }` blocks, in source order. Everything else (function
// bodies, impls, macros, ...) is stepped over, and a deriving item inside
// it is listed in `skipped`.
FileItems find_items(const TokenStream& file, const std::vector<std::string>& aliases = {});

// The deriving items of find_items alone.
std::vector<DerivingItem> find_deriving_items(const TokenStream& file);

}  // namespace zarnel::tool
