// Rust editions, as far as the engine's reading of tokens and text depends
// on them.
//
//   2015  `async`, `await`, `dyn` and `try` are identifiers (`dyn Trait` is
//         a trait object all the same); an identifier may touch a quote or a
//         `#` (`impl#x` is three tokens), and so may a lifetime
//   2018  `async`, `await`, `dyn` and `try` are keywords
//   2021  a word touching `#`, `"` or `'` is a reserved prefix, as is a
//         lifetime touching `#`; raw lifetimes (`'r#a`) and C strings
//         (`c"..."`) exist
//   2024  `gen` is a keyword; `#"` and `##` are reserved
//
// Tokens from a compiler have been parsed under their own edition before a
// derive sees them (and one declaration may mix tokens of several, written
// by macros of different crates), so the derive reads them as `Any`: every
// word that some edition takes as a name is one. Text is read by its
// crate's edition. (Their names are in text/edition_names.h: only tools and
// tests name an edition.)
#pragma once

#include <cstdint>

namespace zarnel {

enum class Edition : uint8_t { Any, E2015, E2018, E2021, E2024 };

// `async`, `await`, `dyn` and `try` are keywords.
constexpr bool has_2018_keywords(Edition e) { return e >= Edition::E2018; }
// `gen` is a keyword.
constexpr bool has_gen_keyword(Edition e) { return e >= Edition::E2024; }

}  // namespace zarnel
