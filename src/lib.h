// The engine's entry: the derive over working token streams, and the C ABI
// through which the host bridge calls it with wire buffers (core/wire.h).
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#include "core/edition.h"
#include "core/result.h"
#include "core/token.h"
#include "core/token_buffer.h"

namespace zarnel {

// What the compiler that loads the derive offers; the bridge finds out when
// it is built and says so with every call. Tools that read text add its
// edition.
struct Options {
  // `std::error::Error::provide` exists: an error with a backtrace field gets
  // a `provide` method. Without it the field is still filled by the From
  // impl and shown by Debug, and no `provide` is written.
  bool provide = true;
  // `core::error::Error` exists (Rust 1.81 on): generated code names the
  // error trait there. Older compilers have only std's, which generated
  // code reaches through the runtime crate (`__private::Error`), so that a
  // `no_std` crate reaches it too.
  bool core_error = false;
  // How the input's words read: `Any` for tokens from a compiler, which has
  // parsed them under their own editions; a crate's edition for text.
  Edition edition = Edition::Any;
};

// The derive: the tokens of the deriving item in, the items to add out,
// already in the answer's encoding. Never fails: a problem becomes
// compile-error tokens in the answer.
TokenBuffer derive_error_encoded(const TokenStream& input, Options options = {});
// The same answer appended to `out`.
void derive_error_encoded(const TokenStream& input, TokenBuffer& out, Options options = {});

// Typical answers are one to three kilobytes: reserving this much holds a
// whole answer in one allocation instead of growing through every smaller
// size.
inline constexpr size_t kAnswerGuess = 4096;

// The same answer as a token stream (tools and tests), decoded from the
// form a host receives: runs of call-site trees as text. An answer that does
// not decode is an error of the engine's own, never an empty answer.
Result<TokenStream> derive_error(const TokenStream& input, Options options = {});

}  // namespace zarnel

extern "C" {
#endif

// An answer buffer owned by the engine until zarnel_free.
typedef struct ZarnelBuffer {
  const uint8_t* data;
  size_t len;
  void* owner;
} ZarnelBuffer;

// Bits of the options word of a call.
#define ZARNEL_OPTION_PROVIDE 1u  // the compiler has std::error::Error::provide
// Runs of call-site trees travel as TEXT records (core/wire.h), for a host
// that turns source text into tokens in one step.
#define ZARNEL_OPTION_TEXT_RUNS 2u
// The compiler has core::error::Error: generated code names it there, and
// std's trait through the runtime crate without it.
#define ZARNEL_OPTION_CORE_ERROR 4u

// Runs the derive over an encoded input stream and returns the encoded
// answer. Never throws and never aborts: a malformed buffer, an exhausted
// allocation or any internal failure is answered with a compile error.
// Unknown option bits are ignored.
ZarnelBuffer zarnel_derive(const uint8_t* input, size_t len, uint32_t options);

// Releases an answer. Accepts a zeroed buffer.
void zarnel_free(ZarnelBuffer buffer);

#ifdef __cplusplus
}
#endif
