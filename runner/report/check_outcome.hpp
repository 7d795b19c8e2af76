// How one check ended, as the writers and the log file show it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/check.hpp"

namespace torvel {

struct BenchSummary {
  double median_ns = 0;
  double spread_ns = 0;  // largest minus smallest per-iteration time
  double mb_per_s = 0;   // 0 when the benchmark declares no byte count
};

struct CheckOutcome {
  enum class Kind : std::uint8_t {
    Ok,
    Failed,
    FailedWithMessage,
    Ignored,
    Bench,
    TimeLimitExceeded
  };
  Kind kind = Kind::Ok;
  std::string message;  // FailedWithMessage; Ignored, when the check skipped itself
  BenchSummary bench;   // Bench

  [[nodiscard]] bool is_failure() const {
    return kind == Kind::Failed || kind == Kind::FailedWithMessage ||
           kind == Kind::TimeLimitExceeded;
  }
};

// Why an ignored check did not run: the reason it gave when it skipped itself while running
// (torvel::skip, carried as the outcome's message), else the reason it was registered with.
[[nodiscard]] inline std::optional<std::string_view> ignore_reason(const CheckDescriptor& check,
                                                                   const CheckOutcome& outcome) {
  if (!outcome.message.empty()) return std::string_view(outcome.message);
  if (check.ignore_message) return *check.ignore_message;
  return std::nullopt;
}

}  // namespace torvel
