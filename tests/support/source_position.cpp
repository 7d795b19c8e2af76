/*
 * Reads the source a check names, tests its line and then its columns against that text, and cuts
 * out the framed part only once both are in range.
 */
#include "tests/support/source_position.hpp"

#include <vector>

#include "tests/support/source_lines.hpp"

namespace torvel::testing {

std::expected<Framed, std::string> framed_by(const CheckDescriptor& check) {
  const std::vector<std::string> lines = source_lines(check.source_file);
  if (lines.empty()) return std::unexpected("cannot read " + std::string(check.source_file));
  if (check.start_line == 0 || check.start_line > lines.size() ||
      check.end_line != check.start_line) {
    return std::unexpected("lines " + std::to_string(check.start_line) + " to " +
                           std::to_string(check.end_line) + " are not one line of the source");
  }
  const std::string& line = lines[check.start_line - 1];
  // Columns count from 1 and end_col is one past the last character, so it may reach size + 1: on
  // a 5-character line, 3 to 6 frames the last 3.
  if (check.start_col == 0 || check.end_col <= check.start_col || check.end_col > line.size() + 1) {
    return std::unexpected("columns " + std::to_string(check.start_col) + " to " +
                           std::to_string(check.end_col) + " are not within: " + line);
  }
  return Framed{line, line.substr(check.start_col - 1, check.end_col - check.start_col)};
}

}  // namespace torvel::testing
