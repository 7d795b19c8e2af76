/*
 * Picks a seed and turns it into a run order. The digest is taken before any entry moves and goes
 * into every draw, and each draw is the state for the next. The order thus depends on the seed and
 * on the names, padding marks and starting order of the list.
 */
#include "runner/run/shuffle.hpp"

#include <utility>

#include "runner/run/siphash.hpp"
#include "runtime/panic.hpp"

namespace torvel {

std::optional<std::uint64_t> decide_shuffle_seed(const RunOptions& options,
                                                 std::chrono::system_clock::time_point now) {
  // A given seed shuffles even when `shuffle` is off.
  if (options.shuffle_seed) return options.shuffle_seed;
  if (!options.shuffle) return std::nullopt;
  const auto since_epoch =
      std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch());
  if (since_epoch.count() < 0) {
    panic("Failed to get system time: the clock stands before 1970-01-01 00:00:00 UTC");
  }
  return static_cast<std::uint64_t>(since_epoch.count());
}

std::uint64_t name_digest(std::span<const RunListEntry> run_list) {
  SipHasher13 hasher;
  hasher.write_u64(run_list.size());
  for (const RunListEntry& entry : run_list) {
    hasher.write_u64(2);
    hasher.write(entry.descriptor->name);
    // The byte 0xFF never occurs in UTF-8 text, so it marks where a name ends.
    hasher.write_u8(0xFF);
    hasher.write_u64(entry.right_padded ? 1 : 0);
  }
  return hasher.finish();
}

std::uint64_t next_draw(std::uint64_t state, std::uint64_t digest) {
  SipHasher13 hasher;
  hasher.write_u64(state);
  hasher.write_u64(digest);
  return hasher.finish();
}

// The last draw cannot move anything but is made all the same, as the order's definition has it.
void shuffle_run_list(std::span<RunListEntry> run_list, std::uint64_t seed) {
  const std::uint64_t digest = name_digest(run_list);
  const std::size_t n = run_list.size();
  std::uint64_t state = seed;
  for (std::size_t i = 0; i < n; ++i) {
    state = next_draw(state, digest);
    // Picks from the places not yet settled: with n = 5 and i = 2, j is 2, 3 or 4. Since i < n,
    // the divisor is at least 1.
    const std::size_t j = i + static_cast<std::size_t>(state % (n - i));
    if (i != j) std::swap(run_list[i], run_list[j]);
  }
}

}  // namespace torvel
