// Bounds on recursion over input. Every recursive walk over tokens or syntax
// checks its depth against kMaxDepth and reports a clear error past it, so
// no input can exhaust the stack of the compiler thread that runs the derive.
#pragma once

#include <cstdint>

namespace zarnel {

// Nested delimiters, nested types, nested generic arguments: real code stays
// far below this; each level of the deepest recursion costs well under 1 KiB
// of stack, so the whole walk stays under about 1 MiB.
inline constexpr uint32_t kMaxDepth = 1000;

}  // namespace zarnel
