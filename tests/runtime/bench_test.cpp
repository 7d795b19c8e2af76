// The measuring handle: once when a benchmark runs as a check, many timed runs otherwise.
#include "runtime/bench.hpp"

#include <gtest/gtest.h>

namespace torvel {
namespace {

TEST(BencherTest, RunsOnceUnlessMeasuring) {
  int calls = 0;
  Bencher once(false);
  once.iter([&] { ++calls; });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(once.median_ns(), 0);
}

TEST(BencherTest, MeasuresMedianSpreadAndThroughput) {
  int calls = 0;
  Bencher b(true);
  b.set_bytes(1000);
  b.iter([&] {
    ++calls;
    volatile int sink = calls;
    static_cast<void>(sink);
  });
  EXPECT_GT(calls, 50);
  EXPECT_GT(b.median_ns(), 0);
  EXPECT_GE(b.spread_ns(), 0);
  EXPECT_DOUBLE_EQ(b.mb_per_s(), 1000.0 * 1000.0 / b.median_ns());
}

}  // namespace
}  // namespace torvel
