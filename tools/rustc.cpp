/*
 * Runs `rustc -vV` through the shell and derives from its `release:` line which form of generated
 * code suits that compiler. When there is no usable release line, the defaults of CompilerChoice
 * stand.
 */
#include "tools/rustc.h"

#include <cstdio>

#include "core/ascii.h"

namespace zarnel::tool {

CompilerChoice choice_from_version(std::string_view version_output, bool bootstrap) {
  CompilerChoice choice;
  constexpr std::string_view kRelease = "release: ";
  std::string_view rest;
  for (size_t from = 0; from < version_output.size();) {
    size_t end = version_output.find('\n', from);
    if (end == std::string_view::npos) end = version_output.size();
    std::string_view line = version_output.substr(from, end - from);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.starts_with(kRelease)) {
      rest = line.substr(kRelease.size());
      break;
    }
    from = end + 1;
  }
  // `1.N.P`: the minor number decides.
  const size_t dot = rest.find('.');
  // Also taken when no release line was found, as `rest` is then empty; `bootstrap` has no effect
  // in that case.
  if (dot == std::string_view::npos) return choice;
  unsigned minor = 0;
  size_t i = dot + 1;
  bool digits = false;
  // The bound on `minor` keeps a long run of digits from overflowing: the value stays below
  // 1000000.
  for (; i < rest.size() && ascii::is_digit(rest[i]) && minor < 100000; ++i) {
    minor = minor * 10 + static_cast<unsigned>(rest[i] - '0');
    digits = true;
  }
  if (!digits) return choice;
  choice.release = std::string(rest);
  // For `1.97.0-nightly` the minor number is 97, so this is true, and the suffix turns `provide`
  // on below.
  choice.core_error = minor >= 81;
  choice.provide = bootstrap || rest.find("-nightly") != std::string_view::npos ||
                   rest.find("-dev") != std::string_view::npos;
  return choice;
}

std::optional<std::string> rustc_version_output() {
#ifdef _WIN32
  FILE* pipe = ::_popen("rustc -vV 2>NUL", "r");
#else
  // The child gets an empty standard input, so it cannot consume the expander's own.
  FILE* pipe = ::popen("rustc -vV 2>/dev/null </dev/null", "r");
#endif
  if (pipe == nullptr) return std::nullopt;
  std::string out;
  char chunk[512];
  size_t n = 0;
  while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, n);
#ifdef _WIN32
  const int status = ::_pclose(pipe);
#else
  const int status = ::pclose(pipe);
#endif
  // The shell starts even when rustc is missing, so that case shows up here as a nonzero status
  // and not as a null pipe.
  if (status != 0) return std::nullopt;
  return out;
}

}  // namespace zarnel::tool
