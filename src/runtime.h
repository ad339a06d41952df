// How generated code names the runtime crate and the error trait. The crate
// is `::zarnel`, or the path of `#[error(crate = path)]` as the user wrote
// it (a renamed dependency, a re-export). The error trait is named by an
// absolute path, so that no item of the user's (a `mod std`, a `mod core`)
// can stand in its way: `::core::error::Error` where the compiler has it,
// else std's trait through the runtime (`::zarnel::__private::Error`), which
// a `no_std` crate reaches as well.
//
// A template that names them is written with `#zarnel` for the crate and
// `#error_trait` for the trait. Where the crate is `::zarnel` both are fixed
// text, so that the template is written as any other (its runs of whole
// trees as source text): its form for `::zarnel` and, where it names the
// error trait, for the compiler. A path of the user's is the hole `#zarnel`,
// whose tokens keep their spans.
#pragma once

#include <initializer_list>
#include <string_view>

#include "core/opt.h"
#include "core/quote.h"
#include "core/syntax.h"
#include "core/token.h"
#include "core/token_buffer.h"

namespace zarnel {

struct Runtime {
  Opt<syntax::Tokens> path;  // #[error(crate = path)]
  bool core_error = false;   // Options::core_error
};

// The user's path, for the hole `#zarnel`.
void to_tokens(const Runtime& runtime, TokenBuffer& out);

// The template of `source` in one form.
Template runtime_form(std::string_view source, bool core_error, bool user_path);

// The form for `::zarnel` of a text that names only the runtime crate.
inline Template zarnel_form(std::string_view source) { return runtime_form(source, false, false); }

// The form for `::zarnel` and the compiler of the text `source` gives (a
// lambda: its type is the call site's own, and so are the two forms), for
// a text that names the error trait. Each is parsed at its first use, so a
// build parses only the form its compiler needs.
template <class Source>
const Template& error_trait_form(const Runtime& runtime, Source source) {
  if (runtime.core_error) {
    static const Template kCore = runtime_form(source(), true, false);
    return kCore;
  }
  static const Template kRuntime = runtime_form(source(), false, false);
  return kRuntime;
}

// The form of `source` for the user's path, made where it is used (the
// attribute is rare, and a form kept for it at every template would cost
// every build of the engine its code), expanded at `span` with `values` for
// its other holes in order.
void expand_at_path(const Runtime& runtime, TokenBuffer& out, Span span, std::string_view source,
                    std::initializer_list<Interp> values);

// Expands `form`, the form for `::zarnel` of `source`, at `span` with
// `values` for its holes in order, or the form for the user's path. Written
// where it is called: the usual case is then the template's own expansion.
[[gnu::always_inline]] inline void expand_runtime(const Runtime& runtime, TokenBuffer& out,
                                                  Span span, std::string_view source,
                                                  const Template& form,
                                                  std::initializer_list<Interp> values = {}) {
  if (runtime.path) {
    expand_at_path(runtime, out, span, source, values);
  } else {
    form.expand_spanned(out, span, values.begin(), values.size());
  }
}

// The error trait as a where-clause bound.
TokenStream error_bound(const Runtime& runtime);

}  // namespace zarnel
