// Every relocation group on an 8-byte image: the encoded field, the bits around it, the value
// each failure reports, and an image left untouched by every failure.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "lib.hpp"

namespace torvel_elf {
namespace {

// Lies outside the image, and adding a field's size to it wraps to a small number.
constexpr std::size_t kFar = std::numeric_limits<std::size_t>::max();
// Its bytes all differ, 0x11 at offset 0 up to 0x88 at offset 7, so a write at the wrong place or
// of the wrong width shows.
constexpr std::uint64_t kFill = 0x8877665544332211;  // around the field: must survive every write

// In failing rows `after` is not read and stands as 0; the image is then compared with `before`.
struct Row {
  std::uint32_t type;
  std::uint64_t value;
  std::uint32_t base;
  std::size_t offset;
  std::uint64_t before;  // the image's 8 bytes, little-endian
  std::uint64_t after;   // the image after a successful call
  const char* error;     // the Link message of a failing call, or nullptr
};

// The hex digits are lower case without leading zeros. They give the number that failed the test,
// which may be the value already shifted or less the base, so the tables state it separately from
// the input.
std::string unrepresentable(std::uint32_t type, const char* hex) {
  return "unrepresentable relocation type " + std::to_string(type) + " value 0x" + hex;
}

// Runs each row on its own image and compares all eight bytes, so changes outside the field are
// caught on success and on failure alike.
void run_rows(std::initializer_list<Row> rows) {
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "type " << row.type << " value 0x" << std::hex << row.value
                                    << " base 0x" << row.base << " offset 0x" << row.offset);
    std::array<std::uint8_t, 8> image{};
    // Copies the number in the host's byte order; the rows' little-endian reading therefore holds
    // on a little-endian host.
    std::memcpy(image.data(), &row.before, 8);
    const auto result = apply_relocation(image, row.offset, row.type, row.value, row.base);
    std::uint64_t now = 0;
    std::memcpy(&now, image.data(), 8);
    if (row.error == nullptr) {
      // The streamed part is evaluated only if the expectation fails, when the result does hold an
      // error.
      EXPECT_TRUE(result.has_value()) << result.error().debug();
      EXPECT_EQ(now, row.after) << std::hex << now;
    } else {
      EXPECT_EQ(result, std::unexpected(ElfError::link(row.error)));
      EXPECT_EQ(now, row.before) << "a failed relocation changed the image";
    }
  }
}

constexpr const char* kOutside = "relocation outside section";

TEST(RelocationTest, NoneTouchesNothingWhateverTheOffset) {
  // Type 0 succeeds even with the largest value and an offset far outside: neither is judged.
  run_rows({{0, 0xFFFF'FFFF'FFFF'FFFF, 0, kFar, kFill, kFill, nullptr},
            {0, 1, 0, 0, kFill, kFill, nullptr}});
}

TEST(RelocationTest, ByteReportsAnOffsetOutsideAsTheValueError) {
  const auto big = unrepresentable(1, "100");
  // The value 0x12 fits a byte, yet offsets 8 and kFar report it as unrepresentable; the wider
  // fields below report kOutside for a bad offset.
  const auto at_end = unrepresentable(1, "12");
  run_rows({
      {1, 0xFF, 0, 3, kFill, 0x88776655FF332211, nullptr},
      {1, 0x12, 0, 7, kFill, 0x1277665544332211, nullptr},
      {1, 0x100, 0, 0, kFill, 0, big.c_str()},
      {1, 0x12, 0, 8, kFill, 0, at_end.c_str()},
      {1, 0x12, 0, kFar, kFill, 0, at_end.c_str()},
  });
}

TEST(RelocationTest, HalfwordsCheckUnitsThenRangeOfTheShiftedValue) {
  // Rows hold only pointers to these messages, so the strings must live until run_rows returns.
  const auto t2 = unrepresentable(2, "10000");
  const auto t14_unit = unrepresentable(14, "1004");
  const auto t14_range = unrepresentable(14, "10000");
  const auto t15_unit = unrepresentable(15, "8");
  const auto t15_range = unrepresentable(15, "10000");
  const auto t16_unit = unrepresentable(16, "10");
  const auto t16_range = unrepresentable(16, "10000");
  // Types 14, 15 and 16 store the value divided by 8, 16 and 32: 0x7FFF8 / 8 = 0xFFFF. A value
  // that is no multiple of the unit is reported as given, 0x1004; one too large is reported after
  // the division, 0x80000 / 8 = 0x10000. The offset is looked at last.
  run_rows({
      {2, 0xFFFF, 0, 0, kFill, 0x887766554433FFFF, nullptr},
      {2, 0x1234, 0, 6, kFill, 0x1234665544332211, nullptr},
      {2, 0x10000, 0, 0, kFill, 0, t2.c_str()},
      {2, 0x10000, 0, 7, kFill, 0, t2.c_str()},  // the value is judged before the field
      {2, 0xFFFF, 0, 7, kFill, 0, kOutside},
      {2, 0xFFFF, 0, kFar, kFill, 0, kOutside},
      {14, 0x7FFF8, 0, 2, kFill, 0x88776655FFFF2211, nullptr},
      {14, 0x1004, 0, 0, kFill, 0, t14_unit.c_str()},
      {14, 0x80000, 0, 0, kFill, 0, t14_range.c_str()},
      {15, 0xFFFF0, 0, 0, kFill, 0x887766554433FFFF, nullptr},
      {15, 0x8, 0, 0, kFill, 0, t15_unit.c_str()},
      {15, 0x100000, 0, 0, kFill, 0, t15_range.c_str()},
      {16, 0x1FFFE0, 0, 0, kFill, 0x887766554433FFFF, nullptr},
      {16, 0x20, 0, 0, kFill, 0x8877665544330001, nullptr},
      {16, 0x10, 0, 0, kFill, 0, t16_unit.c_str()},
      {16, 0x200000, 0, 0, kFill, 0, t16_range.c_str()},
  });
}

TEST(RelocationTest, ImageRelativeHalfwordTestsTheBaseFirstThenTheDifference) {
  const auto below = unrepresentable(6, "fc");
  const auto rebased = unrepresentable(6, "6");
  const auto below_unaligned = unrepresentable(6, "3");
  const auto odd_base = unrepresentable(6, "2");
  const auto range = unrepresentable(6, "10000");
  const auto zero = unrepresentable(6, "0");
  // The field is (value - base) / 4: 0x108 - 0x100 = 8 gives 2. A value below the base is reported
  // as given, 0xFC. From there on the difference is judged: 0x106 reports 6, and 0x104 with base
  // 0x102 reports 2 although the value itself is a multiple of 4. A difference of 0x40000 is
  // reported as 0x10000, after the division.
  run_rows({
      {6, 0x108, 0x100, 0, kFill, 0x8877665544330002, nullptr},
      {6, 0x100 + 0x3FFFC, 0x100, 0, kFill, 0x887766554433FFFF, nullptr},
      {6, 0x100, 0x100, 0, kFill, 0x8877665544330000, nullptr},
      {6, 0xFC, 0x100, 0, kFill, 0, below.c_str()},
      {6, 0x106, 0x100, 0, kFill, 0, rebased.c_str()},
      {6, 0x3, 0x100, 0, kFill, 0, below_unaligned.c_str()},
      {6, 0x104, 0x102, 0, kFill, 0, odd_base.c_str()},
      {6, 0x100 + 0x40000, 0x100, 0, kFill, 0, range.c_str()},
      {6, 0x108, 0x100, 7, kFill, 0, kOutside},
      {6, 0, 4, 0, kFill, 0, zero.c_str()},  // below the base, not wrapped around
  });
}

TEST(RelocationTest, WordsAndDoublewords) {
  const auto wide = unrepresentable(4, "100000000");
  // Offset 4 is the last for a 32-bit field and 0 the only one for a 64-bit field. kFar - 2 plus 4
  // wraps to 1, which must not pass for an end inside the image.
  run_rows({
      {4, 0xFFFFFFFF, 0, 4, kFill, 0xFFFFFFFF44332211, nullptr},
      {4, 0x1'0000'0000, 0, 0, kFill, 0, wide.c_str()},
      {4, 0, 0, 5, kFill, 0, kOutside},
      {4, 0, 0, kFar - 2, kFill, 0, kOutside},
      {5, 0xFFFF'FFFF'FFFF'FFFF, 0, 0, kFill, 0xFFFF'FFFF'FFFF'FFFF, nullptr},
      {5, 0x0123'4567'89AB'CDEF, 0, 0, kFill, 0x0123'4567'89AB'CDEF, nullptr},
      {5, 0, 0, 1, kFill, 0, kOutside},
  });
}

TEST(RelocationTest, WordFieldsReplaceOnlyTheirLowBits) {
  const auto t3 = unrepresentable(3, "100000");
  const auto t17 = unrepresentable(17, "200000");
  const auto t7_unit = unrepresentable(7, "2");
  const auto t7_range = unrepresentable(7, "40000");
  const auto t8_range = unrepresentable(8, "80000");
  // The low fields are 20 bits for type 3, 21 for type 17, 18 for type 7 and 19 for type 8; the
  // last two store value / 4. So 0x50120 / 4 = 0x14048 turns 0xFFF80000 into 0xFFF94048, and the
  // base given there plays no part. Images of all ones show that old field bits are cleared,
  // images of zeros that no bit outside the field is set. A value too large is reported even where
  // the offset is bad as well.
  run_rows({
      {3, 0xABCDE, 0x4C000, 0, 0x88776655'FFF00000, 0x88776655'FFFABCDE, nullptr},
      {3, 0, 0, 4, 0xFFFFFFFF'FFFFFFFF, 0xFFF00000'FFFFFFFF, nullptr},
      {3, 0xFFFFF, 0, 0, 0, 0x000FFFFF, nullptr},
      {3, 0x100000, 0, 0, kFill, 0, t3.c_str()},
      {3, 0x100000, 0, 6, kFill, 0, t3.c_str()},
      {17, 0x100000, 0, 0, 0xFFFFFFFF'FFFFFFFF, 0xFFFFFFFF'FFF00000, nullptr},
      {17, 0x1FFFFF, 0, 0, 0, 0x001FFFFF, nullptr},
      {17, 0x200000, 0, 0, kFill, 0, t17.c_str()},
      {7, 0xFFFFC, 0, 0, 0xFFFFFFFF'FFFFFFFF, 0xFFFFFFFF'FFFFFFFF, nullptr},
      {7, 0xFFFFC, 0, 0, 0, 0x0003FFFF, nullptr},
      {7, 0x2, 0, 0, kFill, 0, t7_unit.c_str()},
      {7, 0x100000, 0, 0, kFill, 0, t7_range.c_str()},
      {8, 0x50120, 0x4C000, 0, 0xFFF80000, 0xFFF94048, nullptr},
      {8, 0x1FFFFC, 0, 0, 0, 0x0007FFFF, nullptr},
      {8, 0x200000, 0, 0, kFill, 0, t8_range.c_str()},
      {3, 1, 0, 6, kFill, 0, kOutside},
      {8, 4, 0, 5, kFill, 0, kOutside},
      {17, 1, 0, kFar, kFill, 0, kOutside},
  });
}

TEST(RelocationTest, RunTargetSplitsTheWordOffsetFromTheBase) {
  const auto range = unrepresentable(9, "10000");
  const auto below = unrepresentable(9, "fc");
  const auto unaligned = unrepresentable(9, "2");
  const auto huge = unrepresentable(9, "3fffffffffffffff");
  const auto zero = unrepresentable(9, "0");
  const auto odd = unrepresentable(9, "106");
  // With w = (value - base) / 4, the low 12 bits of w go to bits 0 to 11 and the next 4 to bits 16
  // to 19; bits 12 to 15 between them are kept. 0x50000 - 0x4C000 = 0x4000 gives w = 0x1000, so
  // only bit 16 is set and 0xFFF0F000 becomes 0xFFF1F000. Unlike type 6, the multiple-of-4 test is
  // on the value and not on the difference: 0x106 with base 0x102 fails although the two differ by
  // 4.
  run_rows({
      {9, 0x50000, 0x4C000, 0, 0x55'FFF0F000, 0x55'FFF1F000, nullptr},
      {9, 0x3FFFC, 0, 0, 0, 0x000F0FFF, nullptr},
      {9, 0x3FFFC, 0, 4, 0xFFFFFFFF'FFFFFFFF, 0xFFFFFFFF'FFFFFFFF, nullptr},
      // An unaligned base drops the low bits of the difference: w = 0 clears both ranges.
      {9, 0x104, 0x102, 0, 0xFFFFFFFF'FFFFFFFF, 0xFFFFFFFF'FFF0F000, nullptr},
      {9, 0x40000, 0, 0, kFill, 0, range.c_str()},
      {9, 0xFC, 0x100, 0, kFill, 0, below.c_str()},
      {9, 0x2, 0x100, 0, kFill, 0, unaligned.c_str()},
      {9, 0xFFFF'FFFF'FFFF'FFFC, 0, 0, kFill, 0, huge.c_str()},
      {9, 0x100 + 0x3FFFC, 0x100, 0, 0, 0x000F0FFF, nullptr},
      {9, 0x100 + 0x40000, 0x100, 0, kFill, 0, range.c_str()},
      {9, 0, 4, 0, kFill, 0, zero.c_str()},  // below the base, not wrapped around
      {9, 0x106, 0x102, 0, kFill, 0, odd.c_str()},
      {9, 0x104, 0x100, 6, kFill, 0, kOutside},
  });
}

TEST(RelocationTest, UnassignedTypesAreRejectedBeforeAnythingElse) {
  // These fall in the gaps around the types tested above, plus the largest 32-bit number.
  for (const std::uint32_t type : {10u, 11u, 12u, 13u, 18u, 19u, 4294967295u}) {
    const std::string message = "unknown Vardenix relocation " + std::to_string(type);
    // The second row has an extreme value and an offset far outside, and must still report the
    // type.
    run_rows({{type, 0, 0, 0, kFill, 0, message.c_str()},
              {type, 0xFFFF'FFFF'FFFF'FFFF, 0, kFar, kFill, 0, message.c_str()}});
  }
}

}  // namespace
}  // namespace torvel_elf
