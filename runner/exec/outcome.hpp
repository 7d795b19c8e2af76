// The outcome rules of one check: how its function ended against what it declared (the
// should-panic table), then the time rule. Pure, so they are tested without running anything.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>

#include "runner/options/report_settings.hpp"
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

// Output that the capture could not keep fails the check whatever else it did: a pass would hide
// the loss. A message the outcome already carries comes first.
void note_lost_output(CheckOutcome& outcome, std::size_t lost_bytes);

}  // namespace torvel
