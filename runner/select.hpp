// Which registered checks a run or a listing takes, and the run lists built from them.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "runner/execute.hpp"
#include "runner/options.hpp"
#include "runtime/check.hpp"

namespace torvel {

// Substring match, or whole-name match with `exact`; filters and skip patterns share it.
[[nodiscard]] bool pattern_matches(std::string_view pattern, std::string_view name, bool exact);

// The registered checks that filters, skip patterns, exclude_should_panic and ignored_mode keep,
// in registration order, with their ignore flags as ignored_mode leaves them.
[[nodiscard]] std::vector<CheckDescriptor> select_checks(
    std::span<const CheckDescriptor> registered, const RunOptions& options);

struct RunLists {
  std::vector<RunListEntry> run;
  std::vector<RunListEntry> benchmarks;  // benchmark mode only; never shuffled

  [[nodiscard]] std::size_t size() const { return run.size() + benchmarks.size(); }
};

// Ids count from 0 across both lists in selection order. Without `run_benchmarks` a benchmark
// stays in the run list and runs once like a plain check.
[[nodiscard]] RunLists build_run_lists(std::vector<CheckDescriptor> selected, bool run_benchmarks);

}  // namespace torvel
