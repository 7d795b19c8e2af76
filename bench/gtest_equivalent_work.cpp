// The work-bearing checks as GoogleTest tests: WORK_CHECKS tests "scale.check_NNNNN", each doing
// the same SCALE_WORK_ROUNDS checked relocations as the runner's work_body, with GoogleTest's
// default output. Run serially, or one process per shard through torvel-shards.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>

#include "bench/scale/scale_check.hpp"

namespace {

class WorkCheck : public testing::Test {
 public:
  void TestBody() override { EXPECT_EQ(scale::worked_mismatches(SCALE_WORK_ROUNDS), 0U); }
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  for (std::uint32_t i = 0; i < WORK_CHECKS; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "check_%05u", static_cast<unsigned>(i));
    testing::RegisterTest("scale", name, nullptr, nullptr, __FILE__, __LINE__,
                          []() -> WorkCheck* { return new WorkCheck; });
  }
  return RUN_ALL_TESTS();
}
