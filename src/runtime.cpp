/*
 * Turns template texts that mention `#zarnel` and `#error_trait` into the form a given crate path
 * and compiler need. runtime_form substitutes the markers and parses the result; expand_at_path
 * uses it with the user's path as a hole value, and error_bound builds the same trait path
 * directly as tokens.
 */
#include "src/runtime.h"

#include <cassert>

#include "core/ascii.h"
#include "core/box.h"
#include "core/own_text.h"
#include "core/vec.h"

namespace zarnel {

void to_tokens(const Runtime& runtime, TokenBuffer& out) {
  if (runtime.path) to_tokens(*runtime.path, out);
}

namespace {

// Writes the text of `source`'s form to `out` (null: only counts it);
// returns its length.
size_t write_form(std::string_view source, bool core_error, bool user_path, char* out) {
  constexpr std::string_view kErrorTrait = "#error_trait", kZarnel = "#zarnel";
  const std::string_view zarnel = user_path ? kZarnel : "::zarnel";
  size_t n = 0;
  const auto put = [&](std::string_view text) {
    if (out) text.copy(out + n, text.size());
    n += text.size();
  };
  size_t done = 0;
  for (size_t at = source.find('#'); at != std::string_view::npos; at = source.find('#', at + 1)) {
    const std::string_view rest = source.substr(at);
    const bool trait = rest.starts_with(kErrorTrait);
    const std::string_view marker = trait ? kErrorTrait : kZarnel;
    // A marker counts only as a whole name: in `#zarnel_x` the next character continues the
    // identifier. Skipping leaves `done` where it was, so the text is copied unchanged with the
    // next piece.
    if (!rest.starts_with(marker) ||
        (rest.size() > marker.size() && ascii::is_ident_continue(rest[marker.size()]))) {
      continue;
    }
    put(source.substr(done, at - done));
    if (trait && core_error) {
      put("::core::error::Error");
    } else {
      // With a user path, `#error_trait` becomes `#zarnel::__private::Error`, which leaves a hole
      // for the path.
      put(zarnel);
      if (trait) put("::__private::Error");
    }
    done = at + marker.size();
  }
  put(source.substr(done));
  return n;
}

}  // namespace

Template runtime_form(std::string_view source, bool core_error, bool user_path) {
  // The first pass only measures. The second must get the same arguments, since the buffer is
  // sized from the first.
  const size_t size = write_form(source, core_error, user_path, nullptr);
  // The engine's texts fit on the stack; a longer one goes on the heap.
  char local[512];
  Box<char[]> heap(size > sizeof local ? new char[size] : nullptr);
  char* text = heap ? heap.get() : local;
  write_form(source, core_error, user_path, text);
  return Template(std::string_view(text, size));
}

void expand_at_path(const Runtime& runtime, TokenBuffer& out, Span span, std::string_view source,
                    std::initializer_list<Interp> values) {
  const Template form = runtime_form(source, runtime.core_error, true);
  const Interp path(runtime);
  Vec<Interp> all;
  all.reserve(form.hole_count());
  const Interp* next = values.begin();
  for (const std::string& name : form.hole_names()) {
    // The path fills its own hole and uses up none of `values`: for `#zarnel::f(#a, #b)` with
    // values x and y, `all` becomes path, x, y.
    if (name == "zarnel") {
      all.push_back(Interp("zarnel", path));
    } else if (next != values.end()) {
      all.push_back(*next++);
    }
  }
  assert(next == values.end() && "wrong number of template values");
  form.expand_spanned(out, span, all.data(), all.size());
}

TokenStream error_bound(const Runtime& runtime) {
  static const TokenStream kCore = own_tokens("::core::error::Error");
  static const TokenStream kRuntime = own_tokens("::zarnel::__private::Error");
  // Tested before the path, because the core trait does not go through the runtime crate at all.
  if (runtime.core_error) return kCore;
  if (!runtime.path) return kRuntime;
  static const TokenStream kTail = own_tokens("::__private::Error");
  // A path `crate::err` gives `crate::err::__private::Error`.
  TokenStream bound = runtime.path->to_stream();
  bound.append(kTail.begin(), kTail.end());
  return bound;
}

}  // namespace zarnel
