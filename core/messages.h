// The derive's messages by name; their texts are in core/messages.def.
#pragma once

#include <cstdint>
#include <string_view>

namespace zarnel {

enum class Message : uint8_t {
#define ZARNEL_MESSAGE(name, text) name,
#include "core/messages.def"
#undef ZARNEL_MESSAGE
};

inline constexpr std::string_view kMessageTexts[] = {
#define ZARNEL_MESSAGE(name, text) text,
#include "core/messages.def"
#undef ZARNEL_MESSAGE
};

constexpr std::string_view message_text(Message m) {
  return kMessageTexts[static_cast<uint8_t>(m)];
}

}  // namespace zarnel
