// Checks expected to end their process pass only when their child process ends as expected;
// every other end fails them with what was expected and what happened, and their output is the
// child's.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "tests/blackbox/blackbox.hpp"

namespace torvel::blackbox {
namespace {

// Runs the expected-ends program as a process of its own and compares its exit status and console
// output. The first two tests pin the report for matching and for failing ends, using one test
// thread so that the order is fixed. The last compares a serial run with parallel ones, where only
// the closing part can be compared.
const std::string kEnds = TORVEL_EXPECTED_ENDS_PATH;

// One captured-output block of the report; the line feed added at the end follows the output's
// own, which leaves a blank line between blocks.
std::string section(std::string_view name, std::string_view output) {
  return "---- " + std::string(name) + " stdout ----\n" + std::string(output) + "\n";
}

TEST(ExpectedEnds, AChildThatEndsAsExpectedPassesWithItsOutput) {
  // Filters match substrings, so "ends::exits_3" also selects ends::exits_3_saying_why. Three
  // checks run and the other five of the eight are counted as filtered out.
  const ProcessResult r =
      run(kEnds, {"--test-threads", "1", "--show-output", "ends::exits_3", "ends::aborts"});
  expect_run(
      r, 0,
      running(3) +
          "test ends::exits_3 ... ok\ntest ends::exits_3_saying_why ... ok\n"
          "test ends::aborts ... ok\n\nsuccesses:\n\n" +
          section("ends::exits_3", "leaving with 3\n") +
          section("ends::exits_3_saying_why", "cannot place section .text\n") +
          section("ends::aborts", "about to abort\n") +
          "\nsuccesses:\n    ends::aborts\n    ends::exits_3\n    ends::exits_3_saying_why\n\n" +
          summary(true, 3, 0, 0, 5) + "\n",
      "");
}

// The note follows the first report of a process: once under exits_0 for the runner, and again
// under fails, whose panic is reported in a child process of its own.
TEST(ExpectedEnds, EveryOtherEndFailsWithWhatWasExpectedAndWhatHappened) {
  const ProcessResult r = run(kEnds, {"--test-threads", "1", "ends::exits_0", "ends::returns",
                                      "ends::fails", "ends::says_something_else"});
  EXPECT_EQ(r.exit_status, 101) << describe(r);
  EXPECT_EQ(
      mask_positions(normalise(r.out), nullptr),
      running(4) +
          "test ends::exits_0 ... FAILED\ntest ends::returns ... FAILED\n"
          "test ends::fails ... FAILED\ntest ends::says_something_else ... "
          "FAILED\n\nfailures:\n\n" +
          section("ends::exits_0",
                  report("ends::exits_0",
                         "expected the check to end its process with exit status 3, but its "
                         "process exited with status 0") +
                      std::string(kNote)) +
          section("ends::returns",
                  "nothing ends here\n" +
                      report("ends::returns",
                             "expected the check to end its process with exit status 3, but it "
                             "returned")) +
          section("ends::fails",
                  report("ends::fails", "gave up before the end") + std::string(kNote) +
                      report("ends::fails",
                             "expected the check to end its process with signal 6 (SIGABRT), but "
                             "it failed")) +
          section("ends::says_something_else",
                  "out of room\n" +
                      report("ends::says_something_else",
                             "the check ended its process with exit status 3, but its standard "
                             "error does not contain \"cannot place\"")) +
          "\nfailures:\n    ends::exits_0\n    ends::fails\n    ends::returns\n"
          "    ends::says_something_else\n\n" +
          summary(false, 0, 4, 0, 4) + "\n");
  // What the children write to standard error must appear in their sections and not on the
  // runner's own stream.
  EXPECT_EQ(r.err, "");
}

// In parallel, with the guard or without it: the same results, since each such check ends only
// its own child.
TEST(ExpectedEnds, ParallelAndGuardedRunsGiveTheSameResults) {
  const ProcessResult serial = run(kEnds, {"--test-threads", "1"});
  for (const Env& env : {Env{}, Env{{"TORVEL_TEST_GUARD", "1"}}}) {
    const ProcessResult parallel = run(kEnds, {"--test-threads", "8"}, env);
    EXPECT_EQ(parallel.exit_status, 101) << describe(parallel);
    const std::string out = normalise(parallel.out);
    // The four spaces pick the closing list of names, not the earlier "failures:" heading, which a
    // blank line follows. The part before it depends on the order in which checks finish. If the
    // list were missing, substr would throw and fail the test.
    const std::string tail = out.substr(out.find("\nfailures:\n    "));
    const std::string serial_out = normalise(serial.out);
    EXPECT_EQ(tail, serial_out.substr(serial_out.find("\nfailures:\n    ")));
  }
}

}  // namespace
}  // namespace torvel::blackbox
