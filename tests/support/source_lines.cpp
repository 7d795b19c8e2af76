/*
 * Splits a source file or a given text into lines without their newlines, and finds a line by its
 * prefix, counting from 1.
 */
#include "tests/support/source_lines.hpp"

#include <algorithm>
#include <fstream>

namespace torvel::testing {

std::vector<std::string> source_lines(std::string_view relative) {
  std::ifstream in(std::string(TORVEL_SOURCE_ROOT) + "/" + std::string(relative));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    // With no newline left, find gives npos and min cuts it to the text's size; "a\nb" yields "a"
    // and "b", "a\n" only "a".
    const std::size_t end = std::min(text.find('\n', at), text.size());
    lines.emplace_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

std::size_t line_starting_with(const std::vector<std::string>& lines, std::string_view head) {
  for (std::size_t n = 0; n < lines.size(); ++n) {
    if (lines[n].starts_with(head)) return n + 1;
  }
  return 0;
}

}  // namespace torvel::testing
