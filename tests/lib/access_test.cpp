// The error type's rendering and the bounds-checked image primitives.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

#include "lib.hpp"

namespace torvel_elf {
namespace {

// As an offset this makes a plain sum wrap: kFar + 4 is 3, which would look like an end inside a
// small image.
constexpr std::size_t kFar = std::numeric_limits<std::size_t>::max();

// A category that is neither the system nor the generic one, with quotes in its message: the debug
// text must then name the category instead of "os" and escape the quotes.
class PortCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "port"; }
  std::string message(int) const override { return "line \"A\" busy"; }
};

TEST(ElfErrorTest, RendersEachVariant) {
  // An error_code refers to its category by address, so the category must outlive the rows that
  // use it.
  static const PortCategory port;
  const struct {
    ElfError error;
    ElfError::Kind kind;
    std::string_view message;
    std::string_view debug;
  } rows[] = {
      {ElfError::link("relocation outside section"), ElfError::Kind::Link,
       "relocation outside section", R"(Link("relocation outside section"))"},
      {ElfError::link("unknown Vardenix relocation 12"), ElfError::Kind::Link,
       "unknown Vardenix relocation 12", R"(Link("unknown Vardenix relocation 12"))"},
      {ElfError::tool("\"\\'\n"), ElfError::Kind::Tool, "\"\\'\n", R"(Tool("\"\\'\n"))"},
      {ElfError::object({"bad\tsection"}), ElfError::Kind::Object, "", R"(Object("bad\tsection"))"},
      {ElfError::json({"\x1b[0m"}), ElfError::Kind::Json, "", R"(Json("\u{1b}[0m"))"},
      {ElfError::io(std::error_code(2, std::system_category())), ElfError::Kind::Io, "",
       R"(Io(os error 2: "No such file or directory"))"},
      {ElfError::io(std::make_error_code(std::errc::permission_denied)), ElfError::Kind::Io, "",
       R"(Io(os error 13: "Permission denied"))"},
      {ElfError::io(std::error_code(7, port)), ElfError::Kind::Io, "",
       R"(Io(port error 7: "line \"A\" busy"))"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.debug);
    EXPECT_EQ(row.error.kind(), row.kind);
    EXPECT_EQ(row.error.message(), row.message);
    EXPECT_EQ(row.error.debug(), row.debug);
  }
}

TEST(ElfErrorTest, TagsCountFromZeroInDeclaredOrder) {
  // Pins the numeric values, so inserting or reordering a kind fails here.
  EXPECT_EQ(static_cast<int>(ElfError::io({}).kind()), 0);
  EXPECT_EQ(static_cast<int>(ElfError::object({}).kind()), 1);
  EXPECT_EQ(static_cast<int>(ElfError::json({}).kind()), 2);
  EXPECT_EQ(static_cast<int>(ElfError::tool("").kind()), 3);
  EXPECT_EQ(static_cast<int>(ElfError::link("").kind()), 4);
  // Equality covers the kind as well as the text.
  EXPECT_NE(ElfError::tool("x"), ElfError::link("x"));
}

TEST(ReadU32Test, ReadsLittleEndianWordsInsideTheImage) {
  // The last byte lands in the top bits, so bit 31 is set and the word must still read as a
  // positive unsigned value.
  const std::array<std::uint8_t, 4> high = {0x00, 0x00, 0xF0, 0xFF};
  EXPECT_EQ(read_u32(high, 0), 0xFFF00000u);

  const std::array<std::uint8_t, 6> bytes = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
  EXPECT_EQ(read_u32(bytes, 0), 0x44332211u);
  // Offset 2 is the last that fits, 2 + 4 = 6, and is not a multiple of 4: words need no
  // alignment.
  EXPECT_EQ(read_u32(bytes, 2), 0x66554433u);
}

TEST(ReadU32Test, RejectsWordsNotWhollyInside) {
  const std::array<std::uint8_t, 4> four = {1, 2, 3, 4};
  const auto outside = ElfError::link("relocation outside section");
  // Offsets 1 and 3 start inside but end past the image, 4 starts at its end, and the last two
  // wrap to ends of 2 and 3 if simply added.
  for (const std::size_t offset :
       {std::size_t{1}, std::size_t{3}, std::size_t{4}, kFar - 1, kFar}) {
    SCOPED_TRACE(offset);
    EXPECT_EQ(read_u32(four, offset), std::unexpected(outside));
  }
  EXPECT_EQ(read_u32(ConstImage{}, 0), std::unexpected(outside));
}

TEST(WriteTest, CopiesOnlyFieldsWhollyInsideAndOtherwiseChangesNothing) {
  const std::vector<std::uint8_t> original = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
  const std::array<std::uint8_t, 2> pair = {0x01, 0x02};
  const std::array<std::uint8_t, 6> full = {6, 5, 4, 3, 2, 1};
  const struct {
    std::size_t offset;
    ConstImage bytes;
    // Empty can mark failure because a successful write leaves all six bytes. A write of no bytes
    // is still bounds-checked: offset 6, the end, is accepted and 7 is not.
    std::vector<std::uint8_t> after;  // empty: the write fails
  } rows[] = {
      {0, pair, {0x01, 0x02, 0xA2, 0xA3, 0xA4, 0xA5}},
      {4, pair, {0xA0, 0xA1, 0xA2, 0xA3, 0x01, 0x02}},
      {6, {}, original},
      {0, full, {6, 5, 4, 3, 2, 1}},
      {5, pair, {}},
      {6, pair, {}},
      {7, {}, {}},
      {kFar, pair, {}},  // offset + length wraps around
      {kFar - 1, pair, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.offset);
    // A fresh copy for each row, so one write cannot affect the next.
    auto image = original;
    const auto result = write(image, row.offset, row.bytes);
    if (row.after.empty()) {
      EXPECT_EQ(result, std::unexpected(ElfError::link("relocation outside section")));
      // Catches a partial write: at offset 5 the first byte of the pair would fit and the second
      // would not.
      EXPECT_EQ(image, original);
    } else {
      EXPECT_TRUE(result.has_value());
      EXPECT_EQ(image, row.after);
    }
  }
}

}  // namespace
}  // namespace torvel_elf
