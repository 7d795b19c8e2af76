/*
 * Patches a fresh four-byte image, reassembles the word and asserts its value.
 */
#include "bench/scale/scale_check.hpp"

#include <array>

#include "lib.hpp"
#include "runtime/assert.hpp"

namespace scale {

std::uint32_t relocated_word() {
  // Little-endian 0xFFF00000; the top 12 bits must survive the patch.
  std::array<std::uint8_t, 4> image{0x00, 0x00, 0xF0, 0xFF};
  if (!torvel_elf::apply_relocation(image, 0, 3, kValue, 0x4C000)) {
    // Zero differs from kExpected, so a refused relocation fails check_body.
    return 0;
  }
  return std::uint32_t{image[0]} | std::uint32_t{image[1]} << 8 | std::uint32_t{image[2]} << 16 |
         std::uint32_t{image[3]} << 24;
}

void check_body() {
  torvel::assert_eq(relocated_word(), kExpected);
}

}  // namespace scale
