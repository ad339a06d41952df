// Bounds on recursion over input, and on the size of an answer. Every
// recursive walk over tokens or syntax checks its depth against kMaxDepth
// and reports a clear error past it, so no input can exhaust the stack of
// the compiler thread that runs the derive.
#pragma once

#include <cstddef>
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

// The most bytes of generated code (wire records, as the answer travels)
// one derive writes; past it the derive answers with one error instead.
// An answer is mostly linear in its input, but each `From` impl repeats the
// type's generics: an enum of N type parameters and N `#[from]` variants
// writes N^2 of them. Real answers take one to a few kilobytes, the enum of
// 20,000 variants of the limit tests 1.6 MB. rustc 1.95 (`cargo build`)
// took 4 s and 0.6 GB over 1.9 MB of such `From` impls, 10 s and up to
// 1.6 GB over 4.2 MB, 54 s and 2.5 GB over 20 MB, and 3.5 GB over 85 MB:
// the bound keeps it to seconds and about a gigabyte.
inline constexpr size_t kMaxAnswerBytes = size_t{4} << 20;

}  // namespace zarnel
