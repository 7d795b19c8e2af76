// Faults around the checks: output files that fail part-way, a reader that goes away mid-run,
// child threads that fail or outlive their check, a fail-fast stop beside a check that runs for a
// minute, and thread creation that the system refuses. Each must end with a clear outcome: the
// exit status, an error line or a failure report, never a hang and never a silent success.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "tests/blackbox/fixture_cases.hpp"
#include "tests/stress/stream_process.hpp"
#include "tests/stress/stress_cases.hpp"
#include "tests/support/hang_limit.hpp"

namespace stress {
namespace {

using torvel::blackbox::block;
using torvel::blackbox::kGateEnv;
using torvel::blackbox::kNote;
using torvel::blackbox::kSelfcheck;
using torvel::blackbox::report;
using torvel::blackbox::running;
using torvel::blackbox::summary;
using torvel::testing::describe;
using torvel::testing::mask_positions;
using torvel::testing::normalise;

constexpr std::string_view kWarning = "warning: `--logfile` is deprecated";
constexpr std::string_view kFull = "os error 28 (No space left on device)\n";

// The first write that fails ends the run or the listing at once, after the pieces already out.
TEST(Faults, LogFileThatCannotBeWrittenEndsTheRunWithAnErrorLine) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string err_after_warning;
  };
  const std::string first(torvel::blackbox::kApplies);
  const Case cases[] = {
      {{}, running(3), "error: " + std::string(kFull)},
      {{"--test-threads", "1"},
       running(3) + "test " + first + " ... ",
       "error: " + std::string(kFull)},
      {{"-Zunstable-options", "--format", "json", "--test-threads", "1"},
       "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 3 }\n"
       "{ \"type\": \"test\", \"event\": \"started\", \"name\": \"" +
           first + "\" }\n",
       "error: " + std::string(kFull)},
      {{"-Zunstable-options", "--format", "junit"},
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
       "error: " + std::string(kFull)},
      {{"--list"}, first + ": test\n", "error: io error when listing tests: " + std::string(kFull)},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--logfile", "/dev/full"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(testing::PrintToString(args));
    torvel::blackbox::expect_run(torvel::blackbox::run(kSelfcheck, args, kGateEnv), 101, c.out,
                                 std::string(kWarning) + c.err_after_warning);
  }
}

// A reader that stops part-way through a large parallel run: the next report write fails, and
// the run ends with the error line while checks are still running, not by the pipe signal.
TEST(Faults, ReaderThatGoesAwayMidRunEndsItWithAnErrorLine) {
  StreamRequest request;
  request.program = kStress;
  request.args = {"load::", "--show-output"};
  request.timeout = torvel::testing::hang_limit(std::chrono::minutes(1));
  std::size_t seen = 0;
  request.on_output = [&](std::string_view piece) {
    seen += piece.size();
    return seen < 4096;
  };
  const StreamResult r = run_streaming(request);
  ASSERT_FALSE(r.timed_out);
  EXPECT_FALSE(r.signal.has_value()) << "signal " << r.signal.value_or(0);
  EXPECT_EQ(r.exit_status, 101);
  EXPECT_EQ(r.err, "error: os error 32 (Broken pipe)\n");
}

// What the late child of threads::child_outlives_check writes to one stream: a hundred lines
// after the one line that names its ended check.
std::string late_lines(std::string_view line) {
  std::string out =
      "note: a thread of check 'threads::child_outlives_check', which has ended, writes:\n";
  for (int i = 0; i < 100; ++i) out += line;
  return out;
}

// Child threads carry a failure to their check only through a join; an unjoined child's report
// stays in its check's output, and a child that outlives its check writes into no other check:
// its output goes to the real streams after a line naming its check, and so does its report.
TEST(Faults, ChildThreadFailuresFollowWhatTheJoinCarriesBack) {
  const ProcessResult r = run_stress({"--test-threads", "1", "--show-output", "threads::"}, {},
                                     std::chrono::minutes(1));
  ASSERT_FALSE(r.timed_out) << describe(r);
  std::vector<std::string> positions;
  EXPECT_EQ(
      mask_positions(normalise(r.out), &positions),
      running(4) +
          "test threads::child_fails_unjoined ... ok\n"
          "test threads::child_fails_joined ... FAILED\n"
          "test threads::child_outlives_check ... ok\n"
          "test threads::meets_late_child ... " +
          late_lines("late child, its check has ended\n") +
          "ok\n"
          "\nsuccesses:\n\n" +
          block("threads::child_fails_unjoined",
                "unjoined: before\n" + report("unjoined-child", "child failed, nobody joins it") +
                    std::string(kNote) + "unjoined: after\n") +
          block("threads::child_outlives_check", "outlives: before\noutlives: after\n") +
          block("threads::meets_late_child", "meets: before\nmeets: after\n") +
          "\nsuccesses:\n"
          "    threads::child_fails_unjoined\n"
          "    threads::child_outlives_check\n"
          "    threads::meets_late_child\n"
          "\nfailures:\n\n" +
          block("threads::child_fails_joined",
                "joined: before\n" + report("joined-child", "child failed, its check joins it")) +
          "\nfailures:\n    threads::child_fails_joined\n\n" +
          summary(false, 3, 1, 0, static_cast<int>(kLoadChecks + 1)) + "\n");
  ASSERT_EQ(positions.size(), 2U);
  for (const std::string& p : positions) {
    EXPECT_TRUE(p.starts_with("tests/stress/checks.cpp:")) << p;
  }
  EXPECT_EQ(mask_positions(normalise(r.err), nullptr),
            late_lines("late child on standard error\n") +
                report("late-child", "late child failed after its check ended"));
  EXPECT_EQ(r.exit_status, 101);
}

// Fail-fast abandons the check that would run for a minute: the process ends at once.
TEST(Faults, FailFastDoesNotWaitForACheckStillRunning) {
  // A hang check, not a speed limit: scaled like every other, but kept below the minute the
  // abandoned check sleeps, since a runner that waited for it would write the same report.
  const std::chrono::milliseconds limit = std::min<std::chrono::milliseconds>(
      torvel::testing::hang_limit(std::chrono::seconds(20)), std::chrono::seconds(50));
  const ProcessResult r = torvel::testing::run_process(
      {.program = torvel::blackbox::kFixture,
       .args = {"--include-ignored", "-Zunstable-options", "--fail-fast", "--exact",
                "fixture::fails_assert_eq", "fixture::runs_61_seconds", "--test-threads", "2"},
       .env = kGateEnv,
       .timeout = limit});
  ASSERT_FALSE(r.timed_out) << describe(r);
  torvel::blackbox::expect_masked_run(
      r, 101,
      running(2) + "test fixture::fails_assert_eq ... FAILED\n\nfailures:\n\n" +
          block("fixture::fails_assert_eq", torvel::blackbox::kOutAssertEq + std::string(kNote)) +
          "\nfailures:\n    fixture::fails_assert_eq\n\n" +
          summary(false, 0, 1, 0, torvel::blackbox::kFixtureChecks - 2) + "\n",
      "", {"assert_eq"});
}

// Refused for any reason but a reached limit, a check thread stops the runner with the failure
// report of its own thread, after what the report had already written.
TEST(Faults, ThreadCreationRefusedOtherwiseStopsTheRunner) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {{"--test-threads", "1"}, running(1) + "test threads::meets_late_child ... "},
      {{}, running(1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    std::vector<std::string> args = {"--exact", "threads::meets_late_child"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProcessResult r = run_stress(args, {{"STRESS_REFUSE_CHECK_THREADS", "EPERM"}});
    EXPECT_FALSE(r.signal.has_value()) << describe(r);
    EXPECT_EQ(r.exit_status, 101);
    EXPECT_EQ(normalise(r.out), c.out);
    std::vector<std::string> positions;
    EXPECT_EQ(
        mask_positions(normalise(r.err), &positions),
        report("main", "failed to spawn thread to run test: Operation not permitted (os error 1)") +
            std::string(kNote));
    ASSERT_EQ(positions.size(), 1U);
    EXPECT_TRUE(positions[0].starts_with("runner/")) << positions[0];
  }
}

}  // namespace
}  // namespace stress
