/*
 * Decides which registered checks take part and builds the run lists from them. select_checks puts
 * each record through decide and then through the shard split, and keeps either a pointer to the
 * record or a copy with its ignore flag cleared. build_run_lists numbers what was kept, parts
 * benchmarks from the rest when they are to be measured, and takes over the copies.
 */
#include "runner/run/select.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace torvel {

bool pattern_matches(std::string_view pattern, std::string_view name, bool exact) {
  return exact ? name == pattern : name.find(pattern) != std::string_view::npos;
}

Selection::Selection(const std::vector<CheckDescriptor>& records) {
  checks_.reserve(records.size());
  for (const CheckDescriptor& record : records) hold(record);
}

Selection::Selection(std::initializer_list<CheckDescriptor> records) {
  checks_.reserve(records.size());
  for (const CheckDescriptor& record : records) hold(record);
}

namespace {

bool any_matches(const std::vector<std::string>& patterns, std::string_view name, bool exact) {
  return std::ranges::any_of(patterns,
                             [&](const std::string& p) { return pattern_matches(p, name, exact); });
}

enum class Verdict : std::uint8_t { Drop, Keep, KeepCleared };

Verdict decide(const CheckDescriptor& check, const RunOptions& options) {
  // With no filters every name goes on; otherwise one match is enough. Skip patterns are tested
  // afterwards, so a name that matches both is dropped.
  if (!options.filters.empty() && !any_matches(options.filters, check.name, options.exact)) {
    return Verdict::Drop;
  }
  if (any_matches(options.skip, check.name, options.exact)) return Verdict::Drop;
  if (options.exclude_should_panic && check.should_panic.mode != ShouldPanic::Mode::No) {
    return Verdict::Drop;
  }
  switch (options.ignored_mode) {
    case IgnoredMode::Exclude:
      break;
    case IgnoredMode::Include:
      return check.ignore ? Verdict::KeepCleared : Verdict::Keep;
    case IgnoredMode::Only:
      return check.ignore ? Verdict::KeepCleared : Verdict::Drop;
  }
  return Verdict::Keep;
}

}  // namespace

Selection select_checks(std::span<const CheckDescriptor> registered, const RunOptions& options,
                        std::optional<Shard> shard) {
  Selection selected;
  selected.reserve(registered.size());
  std::size_t kept = 0;
  for (const CheckDescriptor& check : registered) {
    Verdict verdict = decide(check, options);
    // The && stops before kept++ for a check already dropped, so only kept checks are counted.
    // With total 3 and index 1, kept checks 0 to 4 leave 1 and 4.
    if (shard && verdict != Verdict::Drop && kept++ % shard->total != shard->index) {
      verdict = Verdict::Drop;
    }
    switch (verdict) {
      case Verdict::Drop:
        break;
      case Verdict::Keep:
        selected.refer(check);
        break;
      case Verdict::KeepCleared: {
        // The registered records are const, so the flag is cleared on a copy that the selection
        // owns.
        CheckDescriptor cleared = check;
        cleared.ignore = false;
        selected.hold(cleared);
        break;
      }
    }
  }
  return selected;
}

RunLists build_run_lists(Selection selected, bool run_benchmarks) {
  RunLists lists;
  lists.run.reserve(selected.size());
  std::size_t id = 0;
  for (const CheckDescriptor& check : selected) {
    RunListEntry entry;
    // The scheduler indexes a table of lists.size() slots by id, so ids must stay dense across
    // both lists.
    entry.id = id++;
    // Points at a registered record or at a node of the selection's list. Moving that list below
    // hands its nodes over in place, so the pointer outlives `selected`.
    entry.descriptor = &check;
    if (run_benchmarks && check.is_benchmark()) {
      entry.right_padded = true;
      entry.as_benchmark = true;
      lists.benchmarks.push_back(entry);
    } else {
      lists.run.push_back(entry);
    }
  }
  // The order now lives in the entries; only the copies they may point at are kept.
  lists.copies = std::move(selected).take_copies();
  return lists;
}

}  // namespace torvel
