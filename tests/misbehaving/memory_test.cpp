// Running out of memory and the streams' shared state: a capture that cannot grow fails its check
// and says what it lost, the runner's own thread ends the run with an error line, and nothing a
// check leaves on the standard streams reaches the next check's output.
#include <string>
#include <vector>

#include "tests/blackbox/blackbox.hpp"
#include "tests/misbehaving/library_checks.hpp"
#include "tests/misbehaving/run_misbehaving.hpp"

namespace torvel::blackbox {
namespace {

constexpr int kChecks = misbehaving::kFixtureChecks;

// Whole lines of the section are kept up to the limit; every byte past it is counted.
TEST(Memory, ACaptureThatCannotGrowFailsItsCheckWithTheBytesLost) {
  const ProcessResult r = misbehaving({"wild::prints_under_a_memory_limit"});
  const std::string line = std::string(63, 'x') + "\n";
  const std::string head = running(1) +
                           "test wild::prints_under_a_memory_limit ... FAILED\n\nfailures:\n\n"
                           "---- wild::prints_under_a_memory_limit stdout ----\n";
  const std::string out = normalise(r.out);
  ASSERT_TRUE(out.starts_with(head)) << describe(r);
  int kept = 0;
  while (out.compare(head.size() + kept * line.size(), line.size(), line) == 0) ++kept;
  EXPECT_GT(kept, 0);
  EXPECT_LT(kept, 16384);
  expect_run(
      r, 101,
      head +
          [&] {
            std::string lines;
            for (int i = 0; i < kept; ++i) lines += line;
            return lines;
          }() +
          "cout still writes\nprintf still writes\nnote: out of memory: " +
          std::to_string((16384 - kept) * 64) +
          " bytes of output lost\n\nfailures:\n    wild::prints_under_a_memory_limit\n\n" +
          summary(false, 0, 1, 0, kChecks - 1) + "\n",
      "");
}

TEST(Memory, OutOfMemoryOnTheRunnersThreadIsAnErrorLine) {
  const ProcessResult r = misbehaving({"wild::exhausts_the_runners_memory"});
  EXPECT_FALSE(r.signal.has_value()) << describe(r);
  EXPECT_EQ(r.exit_status, 101) << describe(r);
  EXPECT_TRUE(r.out.starts_with(running(1))) << describe(r);
  EXPECT_EQ(r.err, "error: out of memory\n");
}

// Format flags, fill, precision, width, locale, error bits and an exception mask, on narrow and
// wide streams alike.
TEST(Memory, StreamStateLeftByACheckDoesNotReachTheNext) {
  expect_run(misbehaving({"wild::leaves_stream_state", "wild::prints_numbers", "--show-output"}), 0,
             running(2) +
                 "test wild::leaves_stream_state ... ok\ntest wild::prints_numbers ... ok\n\n"
                 "successes:\n\n---- wild::prints_numbers stdout ----\n"
                 "255 1234567 3.14159    7\n255\n0.5\n255\n\n\nsuccesses:\n"
                 "    wild::leaves_stream_state\n    wild::prints_numbers\n\n" +
                 summary(true, 2, 0, 0, kChecks - 2) + "\n",
             "");
}

}  // namespace
}  // namespace torvel::blackbox
