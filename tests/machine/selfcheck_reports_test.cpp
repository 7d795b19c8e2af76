// The self-check executable's JSON stream and JUnit report, as a consumer receives them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <sstream>
#include <string>

#include "tests/machine/consumers.hpp"
#include "tests/machine/run_reports.hpp"
#include "tests/support/mask.hpp"
#include "tests/support/shuffle_model.hpp"
#include "tests/support/source_lines.hpp"

namespace torvel::testing {
namespace {

const std::string kSelfcheck = SELFCHECK_PROGRAM;
// The order matters: the listing and the runs on one worker are expected to follow it. The
// "tests::" prefix matters too, since the JUnit expectations cut off its seven characters.
const std::array<std::string, 3> kNames = {
    "tests::applies_vardenix_fields",
    "tests::run_relocation_is_image_relative",
    "tests::section_alignment_uses_absolute_image_address",
};

// Where the library's source defines the check function: its line, the column of its name and
// the column after it.
std::string position_members(std::string_view check_name) {
  const std::string function(check_name.substr(check_name.rfind(':') + 1));
  const std::size_t n = testing::line_starting_with(
      testing::source_lines("crates/torvel-elf/src/lib.cpp"), "void " + function + "(");
  if (n == 0) ADD_FAILURE() << "no definition of " << function;
  const std::string l = std::to_string(n);
  return "\"start_line\": " + l + ", \"start_col\": 6, \"end_line\": " + l +
         ", \"end_col\": " + std::to_string(6 + function.size());
}

std::string started(std::string_view name) {
  return R"({ "type": "test", "event": "started", "name": ")" + std::string(name) + "\" }\n";
}
// Here the name comes before the event, while the started line has them the other way round. The
// text is compared byte for byte, so the order counts.
std::string ok(std::string_view name) {
  return R"({ "type": "test", "name": ")" + std::string(name) + "\", \"event\": \"ok\" }\n";
}

void expect_run(const ProcessResult& r, int status, std::string_view out) {
  EXPECT_EQ(r.exit_status, status) << describe(r);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(normalise(r.out), out);
}

TEST(SelfcheckJson, ListsTheChecksWithTheirPositions) {
  const ProcessResult r = run_gated(kSelfcheck, {"--format", "json", "--list"});
  std::string want = "{ \"type\": \"suite\", \"event\": \"discovery\" }\n";
  for (const std::string& name : kNames) {
    want +=
        R"({ "type": "test", "event": "discovered", "name": ")" + name +
        R"(", "ignore": false, "ignore_message": "", "source_path": "crates/torvel-elf/src/lib.cpp", )" +
        position_members(name) + " }\n";
  }
  want +=
      R"({ "type": "suite", "event": "completed", "tests": 3, "benchmarks": 0, "total": 3, "ignored": 0 })"
      "\n";
  expect_run(r, 0, want);
  // Checks the raw output, because a normalised line with a bare N in it would no longer be valid
  // JSON.
  EXPECT_TRUE(json_lines_valid(r.out));
}

TEST(SelfcheckJson, PassingRunOnOneWorker) {
  // With a single worker each check finishes before the next one starts, so every started line is
  // followed directly by its own result. More workers could interleave them.
  const ProcessResult r = run_gated(kSelfcheck, {"--format=json", "--test-threads", "1"});
  std::string want = "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 3 }\n";
  for (const std::string& name : kNames) want += started(name) + ok(name);
  want +=
      R"({ "type": "suite", "event": "ok", "passed": 3, "failed": 0, "ignored": 0, "measured": 0, "filtered_out": 0, "exec_time": N })"
      "\n";
  expect_run(r, 0, want);
  EXPECT_TRUE(json_lines_valid(r.out));
  // The run's duration is a plain positive number of seconds.
  EXPECT_EQ(json_field(r.out.substr(r.out.rfind("{ ")), ".exec_time | type"), "number");
}

TEST(SelfcheckJson, ShuffleSeedIsAnnouncedAndOrdersTheRun) {
  const ProcessResult r =
      run_gated(kSelfcheck, {"--format", "json", "--shuffle-seed", "5", "--test-threads=1"});
  std::string want =
      "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 3, \"shuffle_seed\": 5 }\n";
  for (const std::string& name : shuffled({kNames.begin(), kNames.end()}, 5)) {
    want += started(name) + ok(name);
  }
  want +=
      R"({ "type": "suite", "event": "ok", "passed": 3, "failed": 0, "ignored": 0, "measured": 0, "filtered_out": 0, "exec_time": N })"
      "\n";
  expect_run(r, 0, want);
  EXPECT_TRUE(json_lines_valid(r.out));
}

// A critical bound of 0 ms makes every check reach it, so a passing suite fails on time.
TEST(SelfcheckJson, TimeLimitsTurnPassesIntoFailures) {
  // The filter "alignment" matches only the third name, which leaves one check to run and two to
  // be reported as filtered out.
  const ProcessResult r = run_gated(kSelfcheck, {"--format", "json", "--ensure-time", "alignment"},
                                    {{"TORVEL_TEST_TIME_UNIT", "0,0"}});
  const std::string name = kNames[2];
  // The check itself passes, yet it is reported as failed with a reason, the suite counts it as
  // failed, and the process ends with status 101.
  expect_run(
      r, 101,
      "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 1 }\n" + started(name) +
          R"({ "type": "test", "name": ")" + name +
          R"(", "event": "failed", "exec_time": N, "reason": "time limit exceeded" })"
          "\n"
          R"({ "type": "suite", "event": "failed", "passed": 0, "failed": 1, "ignored": 0, "measured": 0, "filtered_out": 2, "exec_time": N })"
          "\n");
  EXPECT_TRUE(json_lines_valid(r.out));
}

std::string testcase(std::string_view name) {
  // Cutting seven characters removes "tests::", which the report gives as the class name. The time
  // is a fixed 0 because these runs do not turn timing on.
  return R"(<testcase classname="tests" name=")" + std::string(name.substr(7)) + R"(" time="0"/>)";
}

// The default run is parallel, so its cases may come in any order of results.
TEST(SelfcheckJunit, DefaultRunWritesTheExampleReport) {
  const ProcessResult r = run_gated(kSelfcheck, {"--format", "junit"});
  EXPECT_EQ(r.exit_status, 0) << describe(r);
  EXPECT_EQ(r.err, "");
  std::array<std::string, 3> order = kNames;
  std::ranges::sort(order);
  bool matched = false;
  do {
    std::string want = junit_head(0, 3, 0);
    for (const std::string& name : order) want += testcase(name);
    matched = matched || r.out == want + std::string(kJunitTail);
  } while (std::ranges::next_permutation(order).found);
  EXPECT_TRUE(matched) << r.out;
  EXPECT_TRUE(xml_well_formed(r.out));
  TORVEL_NEED_JUNIT_READER();
  const std::string reading = junit_reading(r.out);
  EXPECT_TRUE(reading.starts_with("suite \"test\" tests=3 failures=0 errors=0 skipped=0\n"))
      << reading;
  for (const std::string& name : kNames) {
    EXPECT_NE(reading.find("case \"tests\" \"" + name.substr(7) + "\" time=0\n"), std::string::npos)
        << reading;
  }
}

TEST(SelfcheckJunit, BenchModeSkipsEveryCheck) {
  const ProcessResult r = run_gated(kSelfcheck, {"--format", "junit", "--bench"});
  EXPECT_EQ(r.exit_status, 0) << describe(r);
  EXPECT_EQ(r.out, junit_head(0, 3, 3) + std::string(kJunitTail));
  EXPECT_TRUE(xml_well_formed(r.out));
  TORVEL_NEED_JUNIT_READER();
  EXPECT_EQ(junit_reading(r.out), "suite \"test\" tests=3 failures=0 errors=0 skipped=3\n");
}

TEST(SelfcheckJunit, TimeLimitFailuresAreTimeouts) {
  const ProcessResult r =
      run_gated(kSelfcheck, {"--format", "junit", "--ensure-time", "--test-threads", "1"},
                {{"TORVEL_TEST_TIME_UNIT", "0,0"}});
  EXPECT_EQ(r.exit_status, 101) << describe(r);
  std::string want = junit_head(3, 3, 0);
  for (const std::string& name : kNames) {
    want += R"(<testcase classname="tests" name=")" + name.substr(7) +
            R"(" time="N"><failure type="timeout"/></testcase>)";
  }
  EXPECT_EQ(normalise_junit_times(r.out), want + std::string(kJunitTail));
  EXPECT_TRUE(xml_well_formed(r.out));
  TORVEL_NEED_JUNIT_READER();
  const std::string reading = junit_reading(r.out);
  EXPECT_TRUE(reading.starts_with("suite \"test\" tests=3 failures=3 errors=0 skipped=0\n"))
      << reading;
  EXPECT_EQ(std::ranges::count(reading, '\n'), 4) << reading;
  EXPECT_NE(reading.find("\"run_relocation_is_image_relative\" time="), std::string::npos);
  EXPECT_NE(reading.find(" failure type=\"timeout\"\n"), std::string::npos);
}

}  // namespace
}  // namespace torvel::testing
