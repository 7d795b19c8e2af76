#include "runner/run/all_checks.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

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

// A name's hash, eight bytes at a time: the duplicate search runs over every check at start-up.
std::uint64_t name_hash(std::string_view name) {
  std::uint64_t h = 0x9E3779B97F4A7C15ULL ^ name.size();
  std::size_t i = 0;
  for (; i + 8 <= name.size(); i += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, name.data() + i, 8);
    h = (h ^ word) * 0xBF58476D1CE4E5B9ULL;
    h ^= h >> 29;
  }
  std::uint64_t tail = 0;
  std::memcpy(&tail, name.data() + i, name.size() - i);
  h = (h ^ tail) * 0x94D049BB133111EBULL;
  return h ^ (h >> 31);
}

// The first name given twice, with both positions; empty when every name is unique. An open
// table at most half full, each slot a check's index and the upper half of its name's hash, so
// that a run of a hundred thousand checks spends no allocation per name and compares a name
// only with one of the same hash.
std::string duplicate(std::span<const CheckDescriptor> checks) {
  std::size_t capacity = 16;
  while (capacity < 2 * checks.size()) {
    capacity *= 2;
  }
  constexpr std::uint64_t kEmpty = ~std::uint64_t{0};
  std::vector<std::uint64_t> slots(capacity, kEmpty);
  // The slots are read in no order, so a batch's are fetched ahead of its inserts: a table of a
  // hundred thousand checks is beyond the nearer caches.
  constexpr std::size_t kBatch = 16;
  std::uint64_t hashes[kBatch];
  for (std::size_t base = 0; base < checks.size(); base += kBatch) {
    const std::size_t n = std::min(kBatch, checks.size() - base);
    for (std::size_t k = 0; k < n; ++k) {
      hashes[k] = name_hash(checks[base + k].name);
      __builtin_prefetch(&slots[hashes[k] & (capacity - 1)]);
    }
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t i = base + k;
      const std::string_view name = checks[i].name;
      const std::uint64_t tag = hashes[k] & 0xFFFFFFFF00000000ULL;
      for (std::size_t s = hashes[k] & (capacity - 1);; s = (s + 1) & (capacity - 1)) {
        if (slots[s] == kEmpty) {
          slots[s] = tag | i;
          break;
        }
        const std::size_t other = slots[s] & 0xFFFFFFFFULL;
        if ((slots[s] & 0xFFFFFFFF00000000ULL) == tag && checks[other].name.view() == name) {
          return "error: two checks are named \"" + std::string(name) +
                 "\": " + position(checks[other]) + " and " + position(checks[i]) + "\n";
        }
      }
    }
  }
  return {};
}

}  // namespace

std::expected<AllChecks, std::string> all_checks(std::span<const CheckDescriptor> table) {
  AllChecks all;
  all.table_ = table;
  if (!any_registered_checks()) {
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
