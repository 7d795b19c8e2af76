// Splitting the argument list into options, their values and the free arguments.
#pragma once

#include <array>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "runner/options/option_table.hpp"

namespace torvel::options_detail {

struct ScannedArgs {
  // Per option, one entry per occurrence in command-line order: the value, or empty for a flag.
  std::array<std::vector<std::string>, kOptionCount> given;
  std::vector<std::string> free;

  [[nodiscard]] bool has(Opt o) const { return !given[index(o)].empty(); }
  // The value of an option that may be given once; null when it was not given.
  [[nodiscard]] const std::string* value(Opt o) const {
    const auto& v = given[index(o)];
    return v.empty() ? nullptr : &v.front();
  }
};

// Scans args (the program path first, which is skipped). Fails with the first error line met:
// an unknown name, a flag with a value, a missing value, then a repeated option.
[[nodiscard]] std::expected<ScannedArgs, std::string> scan_arguments(
    std::span<const std::string> args);

}  // namespace torvel::options_detail
