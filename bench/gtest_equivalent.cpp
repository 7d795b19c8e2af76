// The three self-checks written as plain GoogleTest tests, run with GoogleTest's default output:
// what a user would otherwise pay for the same checks.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "lib.hpp"

namespace {

std::array<std::uint8_t, 4> le_bytes(std::uint32_t word) {
  return {static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8),
          static_cast<std::uint8_t>(word >> 16), static_cast<std::uint8_t>(word >> 24)};
}

std::uint32_t word_of(const std::array<std::uint8_t, 4>& image) {
  const auto word = torvel_elf::read_u32(image, 0);
  // ASSERT_TRUE needs a void function, so a failed read is recorded here and yields 0.
  EXPECT_TRUE(word.has_value());
  return word.value_or(0);
}

TEST(tests, applies_vardenix_fields) {
  auto image = le_bytes(0xFFF00000u);
  ASSERT_TRUE(torvel_elf::apply_relocation(image, 0, 3, 0xABCDE, 0x4C000).has_value());
  // The 20-bit value fills the low bits; the upper FFF stays from the original word.
  EXPECT_EQ(word_of(image), 0xFFFABCDEu);
  image = le_bytes(0xFFF80000u);
  ASSERT_TRUE(torvel_elf::apply_relocation(image, 0, 8, 0x50120, 0x4C000).has_value());
  // 0x50120 >> 2 is 0x14048: the base is not subtracted, and the mask leaves out the bits above
  // the 19-bit field.
  EXPECT_EQ(word_of(image) & 0x7FFFFu, 0x14048u);
}

TEST(tests, run_relocation_is_image_relative) {
  auto image = le_bytes(0xFFF0F000u);
  ASSERT_TRUE(torvel_elf::apply_relocation(image, 0, 9, 0x50000, 0x4C000).has_value());
  // (0x50000 - 0x4C000) >> 2 is 0x1000; its bits from 12 up land at bit 16, hence 0x10000.
  EXPECT_EQ(word_of(image) & 0xF0FFFu, 0x10000u);
}

TEST(tests, section_alignment_uses_absolute_image_address) {
  const auto first = torvel_elf::align_image_offset(0x4C014, 0xC8, 16);
  ASSERT_TRUE(first.has_value());
  // 0x4C014 + 0xC8 is 0x4C0DC, which rounds up to 0x4C0E0; aligning the offset alone would give
  // 0xD0.
  EXPECT_EQ(*first, 0xCCu);
  EXPECT_EQ(0x4C014u + *first, 0x4C0E0u);
  const auto again = torvel_elf::align_image_offset(0x4C014, 0xCC, 16);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, 0xCCu);
}

}  // namespace
