/*
 * Formats the code point into a stack buffer; eight hex digits hold any 32-bit value, so to_chars
 * cannot run out of room.
 */
#include "base/unicode_escape.hpp"

#include <array>
#include <charconv>
#include <cstdint>

namespace torvel {

void append_unicode_escape(std::string& out, char32_t code_point) {
  std::array<char, 8> digits{};
  char* end = std::to_chars(digits.data(), digits.data() + digits.size(),
                            static_cast<std::uint32_t>(code_point), 16)
                  .ptr;
  out += "\\u{";
  out.append(digits.data(), end);
  out += '}';
}

}  // namespace torvel
