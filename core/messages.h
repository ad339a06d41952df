// The derive's messages by name; their texts are in core/messages.def.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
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

// The text of `m` with its `{}` replaced by `parts`, in order.
inline std::string fill_message(Message m, std::initializer_list<std::string_view> parts) {
  std::string text(message_text(m));
  size_t at = 0;
  for (std::string_view part : parts) {
    at = text.find("{}", at);
    if (at == std::string::npos) break;
    text.replace(at, 2, part);
    at += part.size();
  }
  return text;
}

}  // namespace zarnel
