// Thousands of checks at once, on every processor, each writing its own pattern from its thread,
// a child thread and standard error: every captured byte must come back in its own check's
// report, none lost, doubled or crossed over, with the counts and the exit status right.
#include <gtest/gtest.h>

#include <string>

#include "tests/stress/stress_cases.hpp"

namespace stress {
namespace {

void expect_load_report(const ProcessResult& r, bool json, const LoadRun& run) {
  ASSERT_FALSE(r.timed_out);
  EXPECT_FALSE(r.signal.has_value());
  EXPECT_EQ(r.exit_status, 101);
  EXPECT_EQ(r.err, "");
  LoadFigures figures;
  const std::string problem =
      json ? verify_json_stream(r.out, run, figures) : verify_pretty_report(r.out, run, figures);
  EXPECT_EQ(problem, "");
  EXPECT_EQ(figures.checks, run.indices.size());
  EXPECT_EQ(figures.failed, run.indices.size() / 10);
  ::testing::Test::RecordProperty("checks", std::to_string(figures.checks));
  ::testing::Test::RecordProperty("verified_bytes", std::to_string(figures.output_bytes));
}

TEST(Load, PrettyReportHoldsEveryCheckOutputExactlyOnce) {
  expect_load_report(run_stress({"load::", "--show-output"}), false, every_load_check());
}

TEST(Load, JsonStreamHoldsEveryCheckOutputExactlyOnce) {
  expect_load_report(run_stress({"load::", "--show-output", "-Zunstable-options", "--format=json"},
                                torvel::blackbox::kGateEnv),
                     true, every_load_check());
}

// At its thread limit the runner runs each check on its own thread instead: the outputs and
// outcomes stay the same, and failure reports name that thread "main".
TEST(Load, RefusedCheckThreadsRunOnTheRunnersThread) {
  LoadRun run = every_load_check();
  run.own_threads = false;
  expect_load_report(
      run_stress({"load::", "--show-output"}, {{"STRESS_REFUSE_CHECK_THREADS", "EAGAIN"}}), false,
      run);
}

}  // namespace
}  // namespace stress
