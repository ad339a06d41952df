// The expansion driver and code generation.
#pragma once

#include "core/result.h"
#include "core/syntax.h"
#include "core/token.h"
#include "core/token_buffer.h"
#include "src/lib.h"

namespace zarnel {

// Model, validate and expand; on a failure, the compile error followed by
// the placeholder impls. Never fails.
TokenBuffer derive(const syntax::Declaration& decl, Options options = {});
// The same, appended to `out` (the C ABI's answer, after its magic).
void derive(const syntax::Declaration& decl, TokenBuffer& out, Options options = {});

// Model, validate and expand, or the first error.
Result<TokenBuffer> try_expand(const syntax::Declaration& decl, Options options = {});

// The compile error followed by placeholder Error and Display impls.
TokenBuffer fallback(const syntax::Declaration& decl, Error error, Options options = {});

}  // namespace zarnel
