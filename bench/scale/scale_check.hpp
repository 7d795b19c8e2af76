// The work of one trivial check of the scale benchmark, shared by the runner's table and by the
// reference programs it is compared with, so that every program does the same computation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "runtime/check.hpp"

namespace scale {

inline constexpr std::uint32_t kValue = 0xABCDE;
inline constexpr std::uint32_t kExpected = 0xFFFABCDE;

// The word that results from patching kValue into the low 20 bits of 0xFFF00000 with relocation
// type 3; 0 when the relocation is refused.
[[nodiscard]] std::uint32_t relocated_word();

// One relocation and one comparison, failing through the runtime like any check.
void check_body();

// The words patched by `rounds` relocations of type 3, each of a value of its own; counts the
// words that do not read back as 0xFFF00000 with that value in their low 20 bits. Defined in the
// shared work-loop object (work_loop.cpp), which only the work-bearing programs load.
[[nodiscard]] std::uint32_t worked_mismatches(std::uint32_t rounds);

// Ends the process by SIGSEGV (crash_check.cpp): the one crashing check of
// torvel-check-scale-crash.
void crash_body();

// About a millisecond of the library's own work: SCALE_WORK_ROUNDS relocations, every one
// checked, failing through the runtime like any check.
void work_body();

// The body of the check at `index` of an uneven workload (workload_check.cpp).
[[nodiscard]] torvel::CheckFn workload_body_at(std::size_t index);

// "scale::check_00000" onwards, in index order, every one running check_body (or work_body, in
// the work-bearing executables).
[[nodiscard]] std::span<const torvel::CheckDescriptor> checks();

}  // namespace scale
