// Finding the items of a source file that derive Error, and cutting out the
// tokens the derive receives for each, as the compiler would hand them over.
#pragma once

#include <string>
#include <vector>

#include "host/token.h"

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
};

// Every struct, enum and union whose outer attributes hold a `derive(...)`
// listing a path that ends in `Error`, at the top level of `file` and inside
// inline `mod NAME { ... }` blocks, in source order. Everything else (function
// bodies, impls, macros, ...) is stepped over whole.
std::vector<DerivingItem> find_deriving_items(const TokenStream& file);

}  // namespace zarnel::tool
