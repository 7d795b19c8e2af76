// Image access of the library, checked with self-registered checks.
#include <array>
#include <cstdint>
#include <torvel_elf/lib.hpp>
#include <torvel_elf/runtime/assert.hpp>
#include <torvel_elf/runtime/registered_check.hpp>

// Image access is checked from both sides: a little-endian word stored at offset 4 must read back
// as one number, and a relocation that does not fit the image must come out of unwrap as a panic.
TORVEL_CHECK(relocation::reads_back_what_it_wrote) {
  std::array<std::uint8_t, 8> image{};
  const std::array<std::uint8_t, 4> word = {0x78, 0x56, 0x34, 0x12};
  torvel::unwrap(torvel_elf::write(image, 4, word));
  torvel::assert_eq(torvel::unwrap(torvel_elf::read_u32(image, 4)), 0x12345678U);
}

TORVEL_CHECK(relocation::rejects_a_field_outside_the_image, torvel::expect_panic("outside")) {
  std::array<std::uint8_t, 2> image{};
  torvel::unwrap(torvel_elf::apply_relocation(image, 0, 3, 0xABCDE, 0x4C000));
}
