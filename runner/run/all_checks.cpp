#include "runner/run/all_checks.hpp"

#include <string_view>
#include <unordered_map>

#include "runtime/registry.hpp"

namespace torvel {
namespace {

std::string position(const CheckDescriptor& d) {
  if (d.source_file.empty()) {
    return "in a table without positions";
  }
  return "at " + std::string(d.source_file.view()) + ':' + std::to_string(d.start_line) + ':' +
         std::to_string(d.start_col);
}

// The first name given twice, with both positions; empty when every name is unique.
std::string duplicate(std::span<const CheckDescriptor> checks) {
  std::unordered_map<std::string_view, std::size_t> seen;
  seen.reserve(checks.size());
  for (std::size_t i = 0; i < checks.size(); ++i) {
    const auto [it, fresh] = seen.try_emplace(checks[i].name.view(), i);
    if (!fresh) {
      return "error: two checks are named \"" + std::string(checks[i].name.view()) +
             "\": " + position(checks[it->second]) + " and " + position(checks[i]) + "\n";
    }
  }
  return {};
}

}  // namespace

std::expected<AllChecks, std::string> all_checks(std::span<const CheckDescriptor> table) {
  AllChecks all;
  all.table_ = table;
  if (first_registered_check() == nullptr) {
    // A table alone runs as it always has.
    return all;
  }
  std::vector<CheckDescriptor> registered = registered_checks();
  if (table.empty()) {
    all.joined_ = std::move(registered);
  } else {
    all.joined_.reserve(table.size() + registered.size());
    all.joined_.assign(table.begin(), table.end());
    all.joined_.insert(all.joined_.end(), registered.begin(), registered.end());
  }
  if (std::string error = duplicate(all.joined_); !error.empty()) {
    return std::unexpected(std::move(error));
  }
  return all;
}

}  // namespace torvel
