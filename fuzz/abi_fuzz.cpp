// The engine's C entry point on arbitrary wire buffers. Every buffer gets an
// answer that decodes, whether it is malformed (a compile error about the
// bridge) or a declaration (an expansion or a compile error). A buffer that
// decodes re-encodes to one that decodes to the same tokens, and the answer
// through the C entry point is byte for byte the derive's own answer, using
// only span ids of the input. The answer decoder gets the same bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>

#include "core/wire.h"
#include "fuzz/common.h"
#include "src/lib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zarnel;
  std::string_view buffer(reinterpret_cast<const char*>(data), size);

  std::string answer = fuzz::call_engine(buffer);

  TokenStream input;
  std::string error;
  if (wire::decode_input(buffer, input, error)) {
    std::string again;
    wire::encode_input(input, again);
    TokenStream twice;
    fuzz::check(wire::decode_input(again, twice, error), "a re-encoded input does not decode",
                error);
    fuzz::check(fuzz::dump(twice) == fuzz::dump(input), "an input changes through a re-encoding");

    Result<TokenStream> expanded = derive_error(input);
    fuzz::check(expanded.ok(), "the answer does not decode",
                expanded ? std::string_view() : std::string_view(expanded.error().message));
    const TokenStream& expansion = expanded.value();
    fuzz::check("Z1" + std::string(derive_error_encoded(input).bytes()) == answer,
                "the C entry point and derive_error answer differ");
    // Without text runs the answer holds the very same trees.
    ZarnelBuffer records = zarnel_derive(data, size, ZARNEL_OPTION_PROVIDE);
    TokenStream plain;
    fuzz::check(wire::decode_answer(
                    std::string_view(reinterpret_cast<const char*>(records.data), records.len),
                    plain, error),
                "an answer without text runs does not decode", error);
    zarnel_free(records);
    fuzz::check(fuzz::dump(plain) == fuzz::dump(expansion), "text runs change the answer's trees");
    std::unordered_set<uint32_t> spans{0};
    fuzz::collect_spans(input, spans);
    fuzz::check_spans_from(expansion, spans);
  } else {
    fuzz::check(!error.empty(), "a rejected input without a message");
  }

  TokenStream as_answer;
  if (wire::decode_answer(buffer, as_answer, error)) {
    std::string again;
    wire::encode_answer(as_answer, again);
    TokenStream twice;
    fuzz::check(wire::decode_answer(again, twice, error), "a re-encoded answer does not decode",
                error);
    fuzz::check(fuzz::dump(twice) == fuzz::dump(as_answer),
                "an answer changes through a re-encoding");
  } else {
    fuzz::check(!error.empty(), "a rejected answer without a message");
  }
  return 0;
}
