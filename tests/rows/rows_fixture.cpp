// An executable whose checks come from one table-driven registration beside a plain check, for
// the tests of how the runner treats each row: as a check of its own.
#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "lib.hpp"
#include "runner/run/run.hpp"
#include "runtime/assert.hpp"
#include "runtime/rows.hpp"

namespace rows {

struct FieldRow {
  std::string_view name;
  std::uint32_t word;
  std::uint32_t relocation;
  std::uint64_t value;
  std::uint32_t expected;
};

constexpr FieldRow kFields[] = {
    {"type_3", 0xFFF00000, 3, 0xABCDE, 0xFFFABCDE},
    {"type_8", 0xFFF80000, 8, 0x50120, 0xFFF94048},
    {"wrong_expectation", 0xFFF00000, 3, 0xABCDE, 0xFFFABCDF},
};

void places_field(const FieldRow& row) {
  std::array<std::uint8_t, 4> image{};
  std::memcpy(image.data(), &row.word, sizeof row.word);
  torvel::unwrap(torvel_elf::apply_relocation(image, 0, row.relocation, row.value, 0x4C000));
  torvel::assert_eq(torvel::hex(torvel::unwrap(torvel_elf::read_u32(image, 0))),
                    torvel::hex(row.expected), "relocation type ", row.relocation);
}

void plain() {}

}  // namespace rows

namespace {

#include "rows_fixture.positions.inc"

constexpr auto kChecks =
    torvel::check_table(kCheckPositions,  // written by the build from this file
                        torvel::check("rows::plain", rows::plain),
                        torvel::rows<"rows::fields", rows::kFields, rows::places_field>());

}  // namespace

int main(int argc, char** argv) {
  torvel::run_main(argc, argv, kChecks);
}
