// The scale table as GoogleTest tests: SCALE_CHECKS tests "scale.check_NNNNN", each doing the
// same relocation and comparison, registered in a loop and run with GoogleTest's default output.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>

#include "bench/scale/scale_check.hpp"

namespace {

class ScaleCheck : public testing::Test {
 public:
  void TestBody() override { EXPECT_EQ(scale::relocated_word(), scale::kExpected); }
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  for (std::uint32_t i = 0; i < SCALE_CHECKS; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "check_%05u", static_cast<unsigned>(i));
    testing::RegisterTest("scale", name, nullptr, nullptr, __FILE__, __LINE__,
                          []() -> ScaleCheck* { return new ScaleCheck; });
  }
  return RUN_ALL_TESTS();
}
