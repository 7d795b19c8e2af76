// The settings of a guarded run: whether the process the user started watches the checks from
// outside (runner/run/guard.hpp), and how long a check may run under it.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "runner/options/options.hpp"

namespace torvel {

inline constexpr std::string_view kEnvGuard = "TORVEL_TEST_GUARD";
inline constexpr std::string_view kEnvTimeout = "TORVEL_TEST_TIMEOUT";

struct GuardSetting {
  // A check still running this long after it started is ended with its worker.
  std::optional<std::chrono::nanoseconds> time_limit;
  std::string time_limit_text;  // as the setting wrote it, for the failure text
};

// No guard when TORVEL_TEST_GUARD is unset or `0`. The time limit is read only with the guard on:
// seconds, a whole or decimal number above zero ("30", "0.5"); anything else is returned as the
// failure message.
[[nodiscard]] std::variant<std::optional<GuardSetting>, FatalSetting> guard_setting(
    const EnvLookup& env);

}  // namespace torvel
