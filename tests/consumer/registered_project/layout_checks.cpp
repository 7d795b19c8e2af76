// Alignment of the library, checked with self-registered checks.
#include <array>
#include <cstdint>
#include <torvel_elf/lib.hpp>
#include <torvel_elf/runtime/assert.hpp>
#include <torvel_elf/runtime/registered_check.hpp>
#include <torvel_elf/runtime/typed_check.hpp>
#include <vector>

TORVEL_CHECK(layout::aligns_on_the_image_address) {
  torvel::assert_eq(torvel::unwrap(torvel_elf::align_image_offset(0x4c000, 5, 16)), 16U);
}

// A typed check: each instance is a CTest test of its own, its name holding the type as written.
TORVEL_TYPED_CHECK(layout::holds_words,
                   (std::array<std::uint32_t, 2>, std::vector<std::uint32_t>)) {
  const T words{0x4c000, 0x4c010};
  torvel::assert_eq(words.size(), 2);
}
