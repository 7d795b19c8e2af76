// The outcome rules of one check: how its function ended against what it declared (the
// should-panic table), then the time rule. Pure, so they are tested without running anything.
#pragma once

#include <memory>
#include <optional>

#include "runner/options/options.hpp"
#include "runner/report/report.hpp"
#include "runtime/check.hpp"
#include "runtime/panic.hpp"

namespace torvel {

// How the check's function ended: null when it returned, else the failure's payload.
using PanicResult = std::shared_ptr<const PanicPayload>;

// The should_panic table, then, for a check that passed it, the time rule: reaching the critical
// bound of its kind (with ensure_time) fails it.
[[nodiscard]] CheckOutcome decide_outcome(const CheckDescriptor& check, const PanicResult& panicked,
                                          std::optional<Duration> duration,
                                          const std::optional<TimingOptions>& timing);

}  // namespace torvel
