/*
 * Turns the guard's two environment values into a GuardSetting, an empty optional or a failure
 * message. guard_setting decides first whether the guard is on, then hands the limit's text to
 * parse_seconds, which works in integers so that no decimal fraction is rounded by floating point.
 */
#include "runner/run/guard_setting.hpp"

#include <cstdint>
#include <string>

namespace torvel {
namespace {

// Whole nanoseconds of "S" or "S.F" seconds; none for anything else, zero or more than a year.
std::optional<std::chrono::nanoseconds> parse_seconds(std::string_view text) {
  constexpr std::uint64_t kMaxSeconds = 366ULL * 24 * 3600;
  std::uint64_t seconds = 0;
  std::uint64_t nanos = 0;
  std::size_t i = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    seconds = seconds * 10 + static_cast<std::uint64_t>(text[i] - '0');
    // Tested after each digit, so a long row of digits cannot overflow `seconds`; 366 days are
    // about 3.2e16 nanoseconds, which fits in 64 bits.
    if (seconds > kMaxSeconds) return std::nullopt;
  }
  const std::size_t whole_digits = i;
  std::size_t fraction_digits = 0;
  if (i < text.size() && text[i] == '.') {
    // The first digit counts 100,000,000 ns, so "0.25" gives 200,000,000 + 50,000,000. From the
    // tenth digit on the scale is 0 and digits add nothing.
    std::uint64_t scale = 100'000'000;
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++fraction_digits) {
      nanos += static_cast<std::uint64_t>(text[i] - '0') * scale;
      scale /= 10;
    }
    if (fraction_digits == 0) return std::nullopt;
  }
  // Refuses trailing text such as "5s" and the empty string; ".5" passes.
  if (i != text.size() || whole_digits + fraction_digits == 0) return std::nullopt;
  const std::uint64_t total = seconds * 1'000'000'000 + nanos;
  if (total == 0) return std::nullopt;
  return std::chrono::nanoseconds(total);
}

}  // namespace

std::variant<std::optional<GuardSetting>, FatalSetting> guard_setting(const EnvLookup& env) {
  const auto guard = env(kEnvGuard);
  if (!guard || *guard == "0") return std::optional<GuardSetting>();
  GuardSetting setting;
  if (const auto limit = env(kEnvTimeout)) {
    setting.time_limit = parse_seconds(*limit);
    setting.time_limit_text = *limit;
    if (!setting.time_limit) {
      return FatalSetting{std::string(kEnvTimeout) + " is `" + *limit +
                          "`, should be a number of seconds above zero."};
    }
  }
  return std::optional<GuardSetting>(setting);
}

}  // namespace torvel
