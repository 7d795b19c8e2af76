#include "base/os_error.hpp"

#include <string_view>

namespace torvel {

void append_error_name(std::string& out, const std::error_code& code) {
  // errno values reach this project through both categories (threads report theirs as generic).
  const bool os =
      code.category() == std::system_category() || code.category() == std::generic_category();
  out += os ? std::string_view("os") : std::string_view(code.category().name());
  out += " error ";
  out += std::to_string(code.value());
}

}  // namespace torvel
