// The time bounds of each kind of check, in one table that the outcome rule, the pretty writer's
// time suffix and the scheduler's warning all read.
#pragma once

#include <chrono>

#include "runner/options/report_settings.hpp"
#include "runtime/check.hpp"

namespace torvel {

// A check of a parallel run still running after this long is reported once as running long.
// No option moves it; the report line says "over 60 seconds".
inline constexpr std::chrono::seconds kRunningLongAfter{60};

// The bounds of a kind that no option configures: one and two minutes.
inline constexpr TimeBounds kUnknownKindBounds{std::chrono::minutes(1), std::chrono::minutes(2)};

// The (warn, critical) thresholds of the check's kind.
[[nodiscard]] constexpr TimeBounds bounds_for(CheckKind kind, const TimingOptions& timing) {
  switch (kind) {
    case CheckKind::Unit:
      return timing.unit;
    case CheckKind::Integration:
      return timing.integration;
    case CheckKind::Documentation:
      return timing.doc;
    case CheckKind::Unknown:
      break;
  }
  return kUnknownKindBounds;
}

}  // namespace torvel
