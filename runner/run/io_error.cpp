#include "runner/run/io_error.hpp"

namespace torvel {

std::string io_error_debug(const std::error_code& error) {
  const bool os =
      error.category() == std::system_category() || error.category() == std::generic_category();
  std::string out = os ? std::string("os") : std::string(error.category().name());
  out += " error ";
  out += std::to_string(error.value());
  out += " (";
  out += error.message();
  out += ')';
  return out;
}

}  // namespace torvel
