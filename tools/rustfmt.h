// Running rustfmt over generated source.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zarnel::tool {

// The absolute path of an executable `rustfmt` on PATH, if there is one.
std::optional<std::string> find_rustfmt();

// `source` formatted by the rustfmt at `program` (edition 2021, through its
// standard input and output), or nothing when it cannot be run or fails.
std::optional<std::string> run_rustfmt(const std::string& program, std::string_view source);

}  // namespace zarnel::tool
