// Which registered checks a run or a listing takes, and the run lists built from them.
#pragma once

#include <cstddef>
#include <forward_list>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "runner/exec/run_list_entry.hpp"
#include "runner/options/options.hpp"
#include "runtime/check.hpp"

namespace torvel {

// Substring match, or whole-name match with `exact`; filters and skip patterns share it.
[[nodiscard]] bool pattern_matches(std::string_view pattern, std::string_view name, bool exact);

// The checks a selection keeps, in order. Each is the registration record itself, or a copy held
// here when selection changed it (a cleared ignore flag), so a run of many checks costs a pointer
// per check rather than a record. The records referred to must outlive the selection; a move
// keeps every reference valid, and copies are not made.
class Selection {
 public:
  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = CheckDescriptor;
    using difference_type = std::ptrdiff_t;
    using pointer = const CheckDescriptor*;
    using reference = const CheckDescriptor&;
    Iterator() = default;
    explicit Iterator(const CheckDescriptor* const* at) : at_(at) {}
    const CheckDescriptor& operator*() const { return **at_; }
    const CheckDescriptor* operator->() const { return *at_; }
    Iterator& operator++() {
      ++at_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++at_;
      return before;
    }
    bool operator==(const Iterator&) const = default;

   private:
    const CheckDescriptor* const* at_ = nullptr;
  };

  Selection() = default;
  // Holds copies of records made elsewhere, in their order.
  Selection(const std::vector<CheckDescriptor>& records);  // NOLINT(google-explicit-constructor)
  Selection(std::initializer_list<CheckDescriptor> records);
  Selection(Selection&&) noexcept = default;
  Selection& operator=(Selection&&) noexcept = default;
  Selection(const Selection&) = delete;
  Selection& operator=(const Selection&) = delete;
  ~Selection() = default;

  void reserve(std::size_t count) { checks_.reserve(count); }
  // Keeps `record` itself, which must outlive the selection.
  void refer(const CheckDescriptor& record) { checks_.push_back(&record); }
  // Keeps a copy of `record`.
  void hold(const CheckDescriptor& record) {
    held_.push_front(record);
    checks_.push_back(&held_.front());
  }

  [[nodiscard]] std::size_t size() const { return checks_.size(); }
  [[nodiscard]] bool empty() const { return checks_.empty(); }
  [[nodiscard]] const CheckDescriptor& operator[](std::size_t i) const { return *checks_[i]; }
  [[nodiscard]] Iterator begin() const { return Iterator(checks_.data()); }
  [[nodiscard]] Iterator end() const { return Iterator(checks_.data() + checks_.size()); }

  // The copies, for whoever keeps referring to them after the selection is gone.
  [[nodiscard]] std::forward_list<CheckDescriptor> take_copies() && { return std::move(held_); }

 private:
  std::vector<const CheckDescriptor*> checks_;
  // A list, so that adding a copy never moves the ones already referred to.
  std::forward_list<CheckDescriptor> held_;
};

// One machine's share of a run split across several. Of the checks that the other rules keep, in
// registration order, check i belongs to shard i mod total: every check runs in exactly one shard,
// and every machine computes the same split from the same table.
struct Shard {
  std::size_t index = 0;
  std::size_t total = 1;
};

// The registered checks that filters, skip patterns, exclude_should_panic and ignored_mode keep,
// in registration order, with their ignore flags as ignored_mode leaves them; with `shard`, only
// that shard's share of them. The selection refers to `registered`, which must outlive it.
[[nodiscard]] Selection select_checks(std::span<const CheckDescriptor> registered,
                                      const RunOptions& options,
                                      std::optional<Shard> shard = std::nullopt);

// The entries refer to the registration records the selection referred to, or to the copies it
// held, which the lists now own: moving the lists keeps them valid.
struct RunLists {
  std::vector<RunListEntry> run;
  std::vector<RunListEntry> benchmarks;  // benchmark mode only; never shuffled
  std::forward_list<CheckDescriptor> copies;

  RunLists() = default;
  RunLists(RunLists&&) noexcept = default;
  RunLists& operator=(RunLists&&) noexcept = default;
  RunLists(const RunLists&) = delete;
  RunLists& operator=(const RunLists&) = delete;
  ~RunLists() = default;

  [[nodiscard]] std::size_t size() const { return run.size() + benchmarks.size(); }
};

// Ids count from 0 across both lists in selection order. Without `run_benchmarks` a benchmark
// stays in the run list and runs once like a plain check.
[[nodiscard]] RunLists build_run_lists(Selection selected, bool run_benchmarks);

}  // namespace torvel
