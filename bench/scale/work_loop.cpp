// The loop of a work-bearing check, built into one shared object that every work-bearing program
// loads: the same placed code in each, whatever else the program holds.
#include <array>
#include <cstdint>

#include "bench/scale/scale_check.hpp"
#include "lib.hpp"

namespace scale {

std::uint32_t worked_mismatches(std::uint32_t rounds) {
  std::array<std::uint8_t, 4> image{0x00, 0x00, 0xF0, 0xFF};
  std::uint32_t mismatches = 0;
  for (std::uint32_t i = 0; i < rounds; ++i) {
    const std::uint32_t value = (kValue + i) & 0xFFFFFU;
    if (!torvel_elf::apply_relocation(image, 0, 3, value, 0x4C000)) {
      ++mismatches;
      continue;
    }
    // The optimiser must not fold the rounds together: each one is the library's work again.
    asm volatile("" : : "r"(image.data()) : "memory");
    const std::uint32_t word = std::uint32_t{image[0]} | std::uint32_t{image[1]} << 8 |
                               std::uint32_t{image[2]} << 16 | std::uint32_t{image[3]} << 24;
    mismatches += word == (0xFFF00000U | value) ? 0 : 1;
  }
  return mismatches;
}

}  // namespace scale
