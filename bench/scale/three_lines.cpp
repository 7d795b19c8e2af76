// The least a C++ program pays to print the listing of three checks: the floor for --list.
#include <iostream>

int main() {
  std::cout << "tests::applies_vardenix_fields: test\n"
               "tests::run_relocation_is_image_relative: test\n"
               "tests::section_alignment_uses_absolute_image_address: test\n"
            << std::flush;
}
