// The shuffled run order: a seed, a digest of the run list's names, and a Fisher-Yates shuffle
// driven by SipHash-1-3 draws, so that one seed gives one order on every machine.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

#include "runner/exec/run_list_entry.hpp"
#include "runner/options/options.hpp"

namespace torvel {

// shuffle_seed when given; else, with `shuffle`, `now` as nanoseconds since 1970 modulo 2^64;
// else none. A `now` before 1970 fails with "Failed to get system time...".
[[nodiscard]] std::optional<std::uint64_t> decide_shuffle_seed(
    const RunOptions& options, std::chrono::system_clock::time_point now);

// SipHash-1-3 (zero key) over the count, then per entry 2, the name, 0xFF and the padding mark.
[[nodiscard]] std::uint64_t name_digest(std::span<const RunListEntry> run_list);

// One draw of the generator: the next state, which is also the value drawn.
[[nodiscard]] std::uint64_t next_draw(std::uint64_t state, std::uint64_t digest);

void shuffle_run_list(std::span<RunListEntry> run_list, std::uint64_t seed);

}  // namespace torvel
