// Texts as the tests read them, line by line: this project's sources, to hold the positions that
// reports and listings name to the source they point into, and the output of a run.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace torvel::testing {

// The source at `relative` (from the top of the source tree), line by line; empty when it cannot
// be read.
[[nodiscard]] std::vector<std::string> source_lines(std::string_view relative);

// `text` split at its line ends, without them; a last line without one counts too.
[[nodiscard]] std::vector<std::string> lines_of(std::string_view text);

// The number (from 1) of the first line that starts with `head`; 0 when none does.
[[nodiscard]] std::size_t line_starting_with(const std::vector<std::string>& lines,
                                             std::string_view head);

}  // namespace torvel::testing
