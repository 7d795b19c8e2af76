// This project's sources as the tests read them, to hold the positions that reports and listings
// name to the source they point into.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace torvel::testing {

// The source at `relative` (from the top of the source tree), line by line; empty when it cannot
// be read.
[[nodiscard]] std::vector<std::string> source_lines(std::string_view relative);

// The number (from 1) of the first line that starts with `head`; 0 when none does.
[[nodiscard]] std::size_t line_starting_with(const std::vector<std::string>& lines,
                                             std::string_view head);

}  // namespace torvel::testing
