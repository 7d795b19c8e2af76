/*
 * Checks how append_fixed_seconds writes a duration as seconds with a chosen number of decimals.
 */
#include "runner/report/text.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace torvel {
namespace {

using namespace std::chrono_literals;

// Rounding can carry into the whole seconds: 9996ms with 2 decimals becomes "10.00s". With 0
// decimals the point goes too, so 1500ms gives "2s".
TEST(FixedSeconds, RoundsToTheLastDecimal) {
  const struct {
    Duration d;
    int decimals;
    const char* out;
  } cases[] = {
      {0ns, 2, "0.00s"},      {1200us, 3, "0.001s"},
      {499us, 3, "0.000s"},   {1250ms, 3, "1.250s"},
      {12340ms, 2, "12.34s"}, {999600us, 3, "1.000s"},
      {9996ms, 2, "10.00s"},  {1234567891ns, 9, "1.234567891s"},
      {1500ms, 0, "2s"},
  };
  for (const auto& c : cases) {
    std::string out;
    append_fixed_seconds(out, c.d, c.decimals);
    EXPECT_EQ(out, c.out) << c.d.count() << " ns with " << c.decimals << " decimals";
  }
}

}  // namespace
}  // namespace torvel
