// The one integer syntax of the command line and the settings: an optional "+" and decimal digits.
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

namespace torvel::options_detail {

// The reason texts appear inside user-facing messages, so they are fixed wording.
inline constexpr std::string_view kReasonEmpty = "cannot parse integer from empty string";
inline constexpr std::string_view kReasonInvalidDigit = "invalid digit found in string";
inline constexpr std::string_view kReasonTooLarge = "number too large to fit in target type";

// Reads the whole text as an unsigned 64-bit number, or says why it is not one. Characters are
// examined from the left, so the first fault met (a non-digit or the overflow) is the reason.
[[nodiscard]] std::expected<std::uint64_t, std::string_view> parse_decimal(std::string_view text);

}  // namespace torvel::options_detail
