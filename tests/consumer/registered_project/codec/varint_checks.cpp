// Checks in a static library of the project.
#include <cstdint>
#include <torvel_elf/runtime/assert.hpp>
#include <torvel_elf/runtime/registered_check.hpp>

namespace {

std::uint32_t zigzag(std::int32_t v) {
  return (static_cast<std::uint32_t>(v) << 1) ^ static_cast<std::uint32_t>(v >> 31);
}

}  // namespace

TORVEL_CHECK(codec::varint::zigzags_negative_numbers) {
  torvel::assert_eq(zigzag(-1), 1U);
  torvel::assert_eq(zigzag(1), 2U);
}
