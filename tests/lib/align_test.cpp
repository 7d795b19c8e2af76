// Power-of-two alignment, and alignment of sections by their absolute load address.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "lib.hpp"

namespace torvel_elf {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// Checks one result for both tables: a null error expects the value, otherwise the value is
// ignored and the Link error must match. The condition in the streamed text keeps error() from
// being called on a result that holds a value.
void expect(const Result<std::uint64_t>& got, std::uint64_t value, const char* error) {
  if (error == nullptr) {
    EXPECT_EQ(got, value) << (got ? "" : got.error().debug());
  } else {
    EXPECT_EQ(got, std::unexpected(ElfError::link(error)));
  }
}

constexpr const char* kNotPowerOfTwo = "non-power-of-two section alignment";

TEST(AlignTest, RoundsUpToPowersOfTwo) {
  // The overflow rows sit next to ones that just fit: kMax - 1 is even and stays as it is for
  // alignment 2, while kMax would have to rise to 2^64. Zero counts as no power of two.
  const struct {
    std::uint64_t value;
    std::uint64_t alignment;
    std::uint64_t aligned;  // when error is nullptr
    const char* error;
  } rows[] = {
      {0, 1, 0, nullptr},
      {5, 1, 5, nullptr},
      {5, 4, 8, nullptr},
      {8, 8, 8, nullptr},
      {9, 8, 16, nullptr},
      {1, std::uint64_t{1} << 63, std::uint64_t{1} << 63, nullptr},
      {kMax, 1, kMax, nullptr},
      {kMax - 1, 2, kMax - 1, nullptr},
      {kMax, 2, 0, "alignment overflow"},
      {(std::uint64_t{1} << 63) + 1, std::uint64_t{1} << 63, 0, "alignment overflow"},
      {5, 0, 0, kNotPowerOfTwo},
      {5, 12, 0, kNotPowerOfTwo},
      {kMax, 3, 0, kNotPowerOfTwo},  // the alignment is judged before any overflow
      {0, kMax, 0, kNotPowerOfTwo},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << "align(" << row.value << ", " << row.alignment << ")");
    expect(align(row.value, row.alignment), row.aligned, row.error);
  }
}

TEST(AlignImageOffsetTest, AlignsTheAbsoluteAddressNotTheOffset) {
  // The first row in numbers: 0x4C014 + 0xC8 = 0x4C0DC, rounded up to 0x4C0E0, less the base gives
  // 0xCC. The sum needs 64 bits: base 0xFFFFFFFF with alignment 2^31 rises to 0x100000000, offset
  // 1. Errors come in the order address overflow, bad alignment, alignment overflow. With base
  // 0xFFFFFFFF, a sum of exactly kMax still passes and one more fails.
  const struct {
    std::uint32_t base;
    std::uint64_t offset;
    std::uint64_t alignment;
    std::uint64_t aligned;  // when error is nullptr
    const char* error;
  } rows[] = {
      {0x4C014, 0xC8, 16, 0xCC, nullptr},  // aligning 0xC8 on its own would give 0xD0
      {0x4C014, 0xCC, 16, 0xCC, nullptr},
      {0x4C014, 0, 4, 0, nullptr},
      {0x4C014, 0, 8, 4, nullptr},
      {0xFFFFFFFF, 0, 1u << 31, 1, nullptr},
      {0xFFFFFFFF, 0, std::uint64_t{1} << 63, (std::uint64_t{1} << 63) - 0xFFFFFFFF, nullptr},
      {0xFFFFFFFF, 1, 0, 0, kNotPowerOfTwo},
      {0, kMax, 1, kMax, nullptr},
      {0, kMax, 2, 0, "alignment overflow"},
      {0x10, 0, 0, 0, kNotPowerOfTwo},
      {1, kMax, 1, 0, "image address overflow"},
      {1, kMax, 12, 0, "image address overflow"},  // before the alignment is judged
      {0xFFFFFFFF, kMax - 0xFFFFFFFE, 4, 0, "image address overflow"},
      {0xFFFFFFFF, kMax - 0xFFFFFFFF, 1, kMax - 0xFFFFFFFF, nullptr},
  };
  for (const auto& row : rows) {
    // std::hex stays set on the stream, so std::dec is needed before the alignment.
    SCOPED_TRACE(testing::Message() << "align_image_offset(0x" << std::hex << row.base << ", 0x"
                                    << row.offset << ", " << std::dec << row.alignment << ")");
    expect(align_image_offset(row.base, row.offset, row.alignment), row.aligned, row.error);
  }
}

}  // namespace
}  // namespace torvel_elf
