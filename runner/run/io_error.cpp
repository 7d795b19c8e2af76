/*
 * Puts the error's name first, then its message in parentheses, without a line feed.
 */
#include "runner/run/io_error.hpp"

#include "base/os_error.hpp"

namespace torvel {

std::string io_error_debug(const std::error_code& error) {
  std::string out;
  append_error_name(out, error);
  out += " (";
  out += error.message();
  out += ')';
  return out;
}

}  // namespace torvel
