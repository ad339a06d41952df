// What the compiler the user builds with would have the derive write: the
// expander answers as the `rustc` on PATH would, unless told otherwise.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zarnel::tool {

// The two things a compiler decides about the generated code, as the
// derive's build script finds them out.
struct CompilerChoice {
  // Its release, "1.95.0" or "1.97.0-nightly"; empty when none answered.
  std::string release;
  // `Error::provide` is available: a nightly or development compiler, or
  // any compiler with RUSTC_BOOTSTRAP set.
  bool provide = false;
  // `core::error::Error` exists (1.81 on). Without an answer, as for a
  // current stable compiler.
  bool core_error = true;
};

// The choice for the output of `rustc -vV` (`release: 1.N.P[-channel]`),
// with RUSTC_BOOTSTRAP set or not.
CompilerChoice choice_from_version(std::string_view version_output, bool bootstrap);

// The output of `rustc -vV` from the `rustc` on PATH, if it runs.
std::optional<std::string> rustc_version_output();

}  // namespace zarnel::tool
