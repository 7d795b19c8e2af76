// The library alone: where a section of alignment 16 lands after 5 bytes of an image at 0x4c000.
#include <cstdio>
#include <torvel_elf/lib.hpp>

int main() {
  const auto offset = torvel_elf::align_image_offset(0x4c000, 5, 16);
  if (!offset) return 1;
  std::printf("0x%llx\n", static_cast<unsigned long long>(0x4c000 + *offset));
  return 0;
}
