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
  // All of them resolve at the call site, so that `::core` is the crate in
  // every edition (in a 2015 crate's own code it is `crate::core`), and
  // alike, as the host joins only spans that resolve alike.
  const Span first = start.resolved_at_call_site();
  const Span last = end.resolved_at_call_site();
  out.reserve(out.size() + 8);
  out.push(TokenTree::punct(':', Spacing::Joint, first));
  out.push(TokenTree::punct(':', Spacing::Alone, first));
  out.push(TokenTree::ident("core", first));
  out.push(TokenTree::punct(':', Spacing::Joint, first));
  out.push(TokenTree::punct(':', Spacing::Alone, first));
  out.push(TokenTree::ident("compile_error", first));
  out.push(TokenTree::punct('!', Spacing::Alone, first));
  TokenStream body;
  body.push(TokenTree::literal(string_literal_text(message), last));
  out.push(TokenTree::group(Delimiter::Brace, std::move(body), last, last, last));
}

}  // namespace zarnel
