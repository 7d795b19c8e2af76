// What the console writers keep of the results for the sections they close a run with: the one
// copy of each output they show, in completion order.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "runner/report/check_outcome.hpp"
#include "runtime/check.hpp"

namespace torvel {

// A check's record, which the run keeps for its whole length, and the output a section shows.
using Captured = std::pair<const CheckDescriptor*, std::string>;

class ClosingSections {
 public:
  explicit ClosingSections(bool display_output) : display_output_(display_output) {}

  // Before a run of `count` checks: when output is shown, each may pass, and sizing the list once
  // spares a long run the copies of a list that grows by doubling.
  void expect(std::size_t count) {
    if (display_output_) passes_.reserve(count);
  }
  // Takes what the sections show of the result. Passes are kept only when output is shown, since
  // only then does a section name them: a long run of quiet checks keeps nothing per pass.
  void keep(const CheckDescriptor& check, const CheckOutcome& outcome, std::string output);

  [[nodiscard]] bool display_output() const { return display_output_; }
  [[nodiscard]] const std::vector<Captured>& passes() const { return passes_; }
  // A failure's message follows its output as the runner's note.
  [[nodiscard]] const std::vector<Captured>& failures() const { return failures_; }
  [[nodiscard]] const std::vector<Captured>& time_failures() const { return time_failures_; }
  // The check ignored last, or null.
  [[nodiscard]] const CheckDescriptor* last_ignored() const { return last_ignored_; }

 private:
  bool display_output_;
  std::vector<Captured> passes_;
  std::vector<Captured> failures_;
  std::vector<Captured> time_failures_;
  const CheckDescriptor* last_ignored_ = nullptr;
};

}  // namespace torvel
