/*
 * Builds the number digit by digit, refusing each digit that would not fit before adding it.
 */
#include "runner/options/decimal.hpp"

#include <limits>

namespace torvel::options_detail {

std::expected<std::uint64_t, std::string_view> parse_decimal(std::string_view text) {
  if (text.empty()) {
    return std::unexpected(kReasonEmpty);
  }
  if (text.front() == '+') {
    text.remove_prefix(1);
    // A sign alone is not a number, though the text was not empty.
    if (text.empty()) {
      return std::unexpected(kReasonInvalidDigit);
    }
  }
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') {
      return std::unexpected(kReasonInvalidDigit);
    }
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Checked before multiplying, since unsigned arithmetic would wrap silently. At
    // 1844674407370955161 a further 5 still passes and gives the maximum, while a 6 lowers the
    // limit to 1844674407370955160 and is refused.
    if (value > (kMax - digit) / 10) {
      return std::unexpected(kReasonTooLarge);
    }
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace torvel::options_detail
