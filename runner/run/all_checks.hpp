// The checks a run works on: those of the table handed to run_main, then every self-registered
// check (runtime/registry.hpp), with no name given twice.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <vector>

#include "runtime/check.hpp"

namespace torvel {

class AllChecks {
 public:
  // The table alone, unchanged and uncopied, when nothing registered itself.
  [[nodiscard]] std::span<const CheckDescriptor> view() const {
    return joined_.empty() ? table_ : std::span<const CheckDescriptor>(joined_);
  }

 private:
  friend std::expected<AllChecks, std::string> all_checks(std::span<const CheckDescriptor> table);
  std::span<const CheckDescriptor> table_;
  std::vector<CheckDescriptor> joined_;
};

// The table's checks in its order, then the self-registered ones in theirs; or, when two of them
// share a name, the error line that names it and both positions.
[[nodiscard]] std::expected<AllChecks, std::string> all_checks(
    std::span<const CheckDescriptor> table);

}  // namespace torvel
