// Alignment of the library, checked with self-registered checks.
#include <torvel_elf/lib.hpp>
#include <torvel_elf/runtime/assert.hpp>
#include <torvel_elf/runtime/registered_check.hpp>

TORVEL_CHECK(layout::aligns_on_the_image_address) {
  torvel::assert_eq(torvel::unwrap(torvel_elf::align_image_offset(0x4c000, 5, 16)), 16U);
}
