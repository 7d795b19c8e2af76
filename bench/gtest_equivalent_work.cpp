// The work-bearing checks as GoogleTest tests: WORK_CHECKS tests "scale.check_NNNNN", each doing
// the same checked relocations as the runner's check of that index, with GoogleTest's default
// output: SCALE_WORK_ROUNDS each, or the rounds of the uneven workload SCALE_WORKLOAD
// (workload.hpp). Run serially, one process per shard through torvel-shards, or one process per
// test through CTest.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>

#include "bench/scale/scale_check.hpp"
#include "bench/scale/workload.hpp"

#ifndef SCALE_WORKLOAD
#define SCALE_WORKLOAD Even
#endif

namespace {

class WorkCheck : public testing::Test {
 public:
  explicit WorkCheck(std::uint32_t rounds) : rounds_(rounds) {}
  void TestBody() override { EXPECT_EQ(scale::worked_mismatches(rounds_), 0U); }

 private:
  std::uint32_t rounds_;
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  for (std::uint32_t i = 0; i < WORK_CHECKS; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "check_%05u", static_cast<unsigned>(i));
    const std::uint32_t rounds =
        scale::workload_rounds(scale::Workload::SCALE_WORKLOAD, i, SCALE_WORK_ROUNDS);
    testing::RegisterTest("scale", name, nullptr, nullptr, __FILE__, __LINE__,
                          [rounds]() -> WorkCheck* { return new WorkCheck(rounds); });
  }
  return RUN_ALL_TESTS();
}
