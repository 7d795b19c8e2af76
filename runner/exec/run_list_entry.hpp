// One entry of a run list: which check, and how it runs. Selection builds the lists, the
// scheduler walks them and the execution starts one entry at a time, so the entry has a header of
// its own that pulls in nothing of threads.
#pragma once

#include <cstdint>

#include "runtime/check.hpp"

namespace torvel {

// Refers to its record in the run's selection, which outlives the run. A run holds one per
// check, so the fields are ordered to leave no padding.
struct RunListEntry {
  const CheckDescriptor* descriptor = nullptr;
  std::uint32_t id = 0;
  bool right_padded = false;  // a benchmark run as a benchmark: writers pad its name
  bool as_benchmark = false;  // run `descriptor->bench` for measurement, not once as a plain check
};

}  // namespace torvel
