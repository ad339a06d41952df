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

// An answer holds the input's deepest tokens inside a few levels of
// generated code (an impl, a method, a match arm, a macro call, the
// parentheses kept around a macro fragment), so an answer is decoded
// against this higher bound: whatever the input may hold, its answer does.
inline constexpr uint32_t kMaxAnswerDepth = kMaxDepth + 16;

}  // namespace zarnel
