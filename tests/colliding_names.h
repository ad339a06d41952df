// Identifiers whose FNV-1a hashes agree in their low bits once folded to 32
// bits by xoring the halves, which is all a HashIndex once took its slots
// from: each set fills one run of slots in a table that keeps no more bits
// than they share, and made lookups quadratic there. Shared by the tests and
// the benchmark, which must see the same names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/hash_index.h"

namespace zarnel::testing {

// The first `count` names `c0`, `c1`, ... whose hash agrees with that of
// `c0` in its low `bits` bits. About `count << bits` names are tried; each
// costs one step of the hash, as the names differ in their last digit.
inline std::vector<std::string> names_colliding_in_low_bits(size_t count, unsigned bits) {
  const uint64_t mask = (uint64_t{1} << bits) - 1;
  auto folded = [](uint64_t h) { return h ^ (h >> 32); };
  const uint64_t target = folded(hash_text("c0")) & mask;
  std::vector<std::string> names;
  names.reserve(count);
  // `c` then the decimal digits of prefix*10 + digit (`c0` .. `c9` first).
  for (uint64_t prefix = 0; names.size() < count; ++prefix) {
    std::string head = prefix == 0 ? "c" : "c" + std::to_string(prefix);
    const uint64_t at_head = hash_text(head);
    for (char digit = '0'; digit <= '9' && names.size() < count; ++digit) {
      const uint64_t h = hash_text(std::string_view(&digit, 1), at_head);
      if ((folded(h) & mask) == target) names.push_back(head + digit);
    }
  }
  return names;
}

}  // namespace zarnel::testing
