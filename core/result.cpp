#include "core/result.h"

#include "core/literal.h"

namespace zarnel {

TokenStream Error::to_compile_error() const {
  TokenStream out;
  append_compile_error(out);
  return out;
}

void Error::append_compile_error(TokenStream& out) const {
  // The path and `!` carry the start span and the braces the end span: the
  // host joins the first and last token's spans into the reported range.
  out.reserve(out.size() + 8);
  out.push(TokenTree::punct(':', Spacing::Joint, start));
  out.push(TokenTree::punct(':', Spacing::Alone, start));
  out.push(TokenTree::ident("core", start));
  out.push(TokenTree::punct(':', Spacing::Joint, start));
  out.push(TokenTree::punct(':', Spacing::Alone, start));
  out.push(TokenTree::ident("compile_error", start));
  out.push(TokenTree::punct('!', Spacing::Alone, start));
  TokenStream body;
  body.push(TokenTree::literal(string_literal_text(message), end));
  out.push(TokenTree::group(Delimiter::Brace, std::move(body), end, end, end));
}

}  // namespace zarnel
