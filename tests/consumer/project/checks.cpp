// A check executable of the user's own: two checks of the library on the runner, each at the
// position the build found for it.
#include <array>
#include <cstdint>
#include <torvel_elf/lib.hpp>
#include <torvel_elf/runner/run/run.hpp>
#include <torvel_elf/runtime/assert.hpp>
#include <torvel_elf/runtime/check_table.hpp>

namespace checks {

void aligns_on_the_image_address() {
  torvel::assert_eq(torvel::unwrap(torvel_elf::align_image_offset(0x4c000, 5, 16)), 16U);
}

void reads_back_what_it_wrote() {
  std::array<std::uint8_t, 8> image{};
  const std::array<std::uint8_t, 4> word = {0x78, 0x56, 0x34, 0x12};
  torvel::unwrap(torvel_elf::write(image, 4, word));
  torvel::assert_eq(torvel::unwrap(torvel_elf::read_u32(image, 4)), 0x12345678U);
}

}  // namespace checks

namespace {

#include "checks.positions.inc"

constexpr auto kChecks = torvel::check_table(
    kCheckPositions,
    torvel::check("checks::aligns_on_the_image_address", checks::aligns_on_the_image_address),
    torvel::check("checks::reads_back_what_it_wrote", checks::reads_back_what_it_wrote));

}  // namespace

int main(int argc, char** argv) {
  torvel::run_main(argc, argv, kChecks);
}
