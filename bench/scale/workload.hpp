// The durations of the work-bearing workloads, as relocation rounds per check index, shared by
// the runner's tables, their GoogleTest twins and the pool floor, so that every program of a
// comparison does the same work in the same order. One unit is the work-bearing check's rounds
// (TORVEL_WORK_ROUNDS, about a millisecond).
#pragma once

#include <cstdint>

namespace scale {

enum class Workload : std::uint8_t {
  Even,         // every check one unit
  HeavyFirst,   // the first kHeavyFirst checks 40 units, the rest one
  HeavyTailed,  // about one check in a hundred 40 units, the rest a fifth of one
};

inline constexpr std::uint32_t kHeavyFirst = 20;
inline constexpr std::uint32_t kHeavyUnits = 40;

// A fixed pseudo-random choice per index, the same on every machine and in every program.
constexpr bool heavy_in_tail(std::uint32_t index) {
  std::uint64_t x = std::uint64_t{index} + 0x9E3779B97F4A7C15U;
  x = (x ^ (x >> 30U)) * 0xBF58476D1CE4E5B9U;
  x = (x ^ (x >> 27U)) * 0x94D049BB133111EBU;
  x ^= x >> 31U;
  return x % 100 == 0;
}

constexpr std::uint32_t workload_rounds(Workload workload, std::uint32_t index,
                                        std::uint32_t unit) {
  switch (workload) {
    case Workload::Even:
      return unit;
    case Workload::HeavyFirst:
      return index < kHeavyFirst ? kHeavyUnits * unit : unit;
    case Workload::HeavyTailed:
      return heavy_in_tail(index) ? kHeavyUnits * unit : unit / 5;
  }
  return unit;
}

}  // namespace scale
