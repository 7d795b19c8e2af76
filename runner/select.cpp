/*
 * Decides which registered checks take part and turns them into numbered run lists. select_checks
 * lets keep judge and adjust a copy of each descriptor, so the registered ones stay as they were.
 * build_run_lists then gives out dense ids, which the scheduler uses as indexes into vectors of
 * lists.size() entries.
 */
#include "runner/select.hpp"

#include <algorithm>
#include <utility>

namespace torvel {

bool pattern_matches(std::string_view pattern, std::string_view name, bool exact) {
  // An empty pattern is found in every name, so without exact it matches everything.
  return exact ? name == pattern : name.find(pattern) != std::string_view::npos;
}

namespace {

bool any_matches(const std::vector<std::string>& patterns, std::string_view name, bool exact) {
  return std::ranges::any_of(patterns,
                             [&](const std::string& p) { return pattern_matches(p, name, exact); });
}

// Decides one check; false drops it. May clear its ignore flag.
bool keep(CheckDescriptor& check, const RunOptions& options) {
  // The empty list needs its own test: any_of over nothing is false and would drop every check.
  if (!options.filters.empty() && !any_matches(options.filters, check.name, options.exact)) {
    return false;
  }
  // A skip match beats a filter match: filter "io" with skip "io_slow" keeps io_read and drops
  // io_slow_read.
  if (any_matches(options.skip, check.name, options.exact)) return false;
  if (options.exclude_should_panic && check.should_panic.mode != ShouldPanic::Mode::No) {
    return false;
  }
  switch (options.ignored_mode) {
    case IgnoredMode::Exclude:
      break;
    case IgnoredMode::Include:
      check.ignore = false;
      break;
    case IgnoredMode::Only:
      if (!check.ignore) return false;
      check.ignore = false;
      break;
  }
  return true;
}

}  // namespace

std::vector<CheckDescriptor> select_checks(std::span<const CheckDescriptor> registered,
                                           const RunOptions& options) {
  std::vector<CheckDescriptor> selected;
  selected.reserve(registered.size());
  for (CheckDescriptor check : registered) {
    if (keep(check, options)) selected.push_back(check);
  }
  return selected;
}

RunLists build_run_lists(std::vector<CheckDescriptor> selected, bool run_benchmarks) {
  RunLists lists;
  lists.run.reserve(selected.size());
  std::size_t id = 0;
  for (CheckDescriptor& check : selected) {
    RunListEntry entry;
    // Both lists share the counter: a benchmark second of three gets id 1, the others 0 and 2.
    entry.id = id++;
    entry.descriptor = check;
    if (run_benchmarks && check.is_benchmark()) {
      entry.right_padded = true;
      entry.as_benchmark = true;
      lists.benchmarks.push_back(std::move(entry));
    } else {
      lists.run.push_back(std::move(entry));
    }
  }
  return lists;
}

}  // namespace torvel
