#include "src/lib.h"

#include <array>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <string_view>

#include "core/limits.h"
#include "core/result.h"
#include "core/syntax.h"
#include "core/wire.h"
#include "src/expand.h"

namespace zarnel {
namespace {

// An answer goes to the host in the block it was written in: the magic
// first, then the records.
TokenBuffer answer_with_magic(size_t guess) {
  TokenBuffer out;
  out.reserve(2 + guess);
  const char magic[] = {static_cast<char>(wire::kMagic0), static_cast<char>(wire::kMagic1)};
  out.append_bytes(std::string_view(magic, sizeof magic));
  return out;
}

}  // namespace

void derive_error_encoded(const TokenStream& input, TokenBuffer& out, Options options) {
  auto decl = syntax::parse_declaration(input, options.edition);
  if (!decl) {
    out.append(decl.error().to_compile_error());
    return;
  }
  derive(**decl, out, options);
}

TokenBuffer derive_error_encoded(const TokenStream& input, Options options) {
  TokenBuffer out;
  out.reserve(kAnswerGuess);
  derive_error_encoded(input, out, options);
  return out;
}

Result<TokenStream> derive_error(const TokenStream& input, Options options) {
  // Written behind the magic, as a host receives it, the answer decodes
  // where it is: no copy of it is made.
  TokenBuffer out = answer_with_magic(kAnswerGuess);
  derive_error_encoded(input, out, options);
  return answer_tokens(out.bytes());
}

}  // namespace zarnel

namespace {

constexpr std::string_view kInternalError =
    "zarnel: internal error while expanding the derive; please report it";
constexpr std::string_view kOutOfMemory =
    "zarnel: out of memory while expanding the derive; give the compiler more memory, "
    "or split the type into smaller ones";

// `::core::compile_error! { "<kOutOfMemory>" }` at the call site, encoded
// at compile time: the answer of last resort when not even the few bytes of
// a fresh answer can be allocated. With `out` null it only counts.
constexpr size_t build_last_resort(uint8_t* out) {
  namespace w = zarnel::wire;
  size_t n = 0;
  auto put = [&](uint8_t byte) {
    if (out) out[n] = byte;
    ++n;
  };
  auto punct = [&](uint8_t tag, char ch) {
    put(tag);
    put(static_cast<uint8_t>(ch));
    put(0);  // span: the call site
  };
  auto text = [&](uint8_t tag, std::string_view s) {
    put(tag);
    put(0);
    put(static_cast<uint8_t>(s.size()));  // below 0x80: one varint byte
    for (char c : s) put(static_cast<uint8_t>(c));
  };
  put(w::kMagic0);
  put(w::kMagic1);
  for (std::string_view segment : {"core", "compile_error"}) {
    punct(w::kJoint, ':');
    punct(w::kAlone, ':');
    text(w::kIdent, segment);
  }
  punct(w::kAlone, '!');
  put(w::kGroup);
  put(static_cast<uint8_t>(zarnel::Delimiter::Brace));
  put(0);
  put(w::kLiteral);
  put(0);
  put(static_cast<uint8_t>(kOutOfMemory.size() + 2));
  put('"');
  for (char c : kOutOfMemory) put(static_cast<uint8_t>(c));
  put('"');
  put(w::kEnd);
  return n;
}

static_assert(kOutOfMemory.size() + 2 < 0x80);
constexpr size_t kLastResortSize = build_last_resort(nullptr);
constexpr std::array<uint8_t, kLastResortSize> kLastResort = [] {
  std::array<uint8_t, kLastResortSize> a{};
  build_last_resort(a.data());
  return a;
}();

ZarnelBuffer own(std::string_view bytes) {
  ZarnelBuffer out;
  out.len = bytes.size();
  zarnel::Box<char[]> block(new char[bytes.size()]);
  std::memcpy(block.get(), bytes.data(), bytes.size());
  out.data = reinterpret_cast<const uint8_t*>(block.get());
  out.owner = block.release();
  return out;
}

ZarnelBuffer own(zarnel::TokenBuffer answer) {
  ZarnelBuffer out;
  out.len = answer.bytes().size();
  zarnel::Box<char[]> bytes = answer.release();
  out.data = reinterpret_cast<const uint8_t*>(bytes.get());
  out.owner = bytes.release();
  return out;
}

ZarnelBuffer compile_error(std::string message, zarnel::Span at = zarnel::Span::call_site()) {
  zarnel::TokenBuffer out = zarnel::answer_with_magic(0);
  out.append(zarnel::Error::at(at, std::move(message)).to_compile_error());
  return own(std::move(out));
}

}  // namespace

extern "C" ZarnelBuffer zarnel_derive(const uint8_t* input, size_t len, uint32_t options) {
  bool out_of_memory = false;
  try {
    zarnel::TokenStream tokens;
    std::string reason;
    std::string_view buffer(reinterpret_cast<const char*>(input), input ? len : 0);
    zarnel::Opt<zarnel::Span> too_deep;
    if (!zarnel::wire::decode_input(buffer, tokens, reason, &too_deep)) {
      // The one refusal that well-formed input can earn: user code may nest
      // delimiters (inside attribute arguments, say) past the engine's
      // bound; the error points at the delimiter that goes too deep.
      // Everything else means the bridge wrote a bad buffer.
      if (too_deep) {
        return compile_error(zarnel::fill_message(zarnel::Message::InputTooDeep,
                                                  {std::to_string(zarnel::kMaxDepth)}),
                             *too_deep);
      }
      return compile_error("zarnel: malformed derive input (" + reason +
                           "); this is a bug in the zarnel-derive bridge, "
                           "please report it");
    }
    zarnel::TokenBuffer out = zarnel::answer_with_magic(zarnel::kAnswerGuess);
    zarnel::Options with;
    with.provide = (options & ZARNEL_OPTION_PROVIDE) != 0;
    with.core_error = (options & ZARNEL_OPTION_CORE_ERROR) != 0;
    zarnel::derive_error_encoded(tokens, out, with);
    if (!(options & ZARNEL_OPTION_TEXT_RUNS)) {
      // Every tree a record of its own: the text runs lexed here.
      zarnel::TokenStream answer;
      std::string records;
      if (zarnel::wire::decode_answer(out.bytes(), answer, reason)) {
        zarnel::wire::encode_answer(answer, records);
        return own(records);
      }
    }
    return own(std::move(out));
  } catch (const std::bad_alloc&) {
    out_of_memory = true;
  } catch (...) {
  }
  // Whatever was written is dropped: the answer is the error alone.
  try {
    return compile_error(std::string(out_of_memory ? kOutOfMemory : kInternalError));
  } catch (...) {
  }
  return ZarnelBuffer{kLastResort.data(), kLastResort.size(), nullptr};
}

extern "C" void zarnel_free(ZarnelBuffer buffer) { delete[] static_cast<char*>(buffer.owner); }
