// The names of the editions, for command lines, manifests and messages:
// apart from core/edition.h, which the derive includes nearly everywhere,
// as only tools and tests name an edition.
#pragma once

#include <string_view>

#include "core/edition.h"
#include "core/opt.h"

namespace zarnel {

// "2015" and the like; `Any` has no name.
constexpr std::string_view edition_name(Edition e) {
  switch (e) {
    case Edition::E2015: return "2015";
    case Edition::E2018: return "2018";
    case Edition::E2021: return "2021";
    case Edition::E2024: return "2024";
    case Edition::Any: break;
  }
  return "";
}

inline Opt<Edition> edition_named(std::string_view name) {
  for (Edition e : {Edition::E2015, Edition::E2018, Edition::E2021, Edition::E2024}) {
    if (name == edition_name(e)) return e;
  }
  return std::nullopt;
}

}  // namespace zarnel
