/*
 * Runs whole sessions through run_checks and list_checks, from selection through the results to
 * the final summary and the log file. The fixture's tests use fake checks and assert on the
 * recorded events and totals, while the RunChecks tests leave the start function at its default
 * and execute real checks. A run's outcome has two levels that are asserted separately: an error
 * means that the run could not be carried through, and the bool inside a success tells whether the
 * checks passed.
 */
#include "runner/run/session.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "fake_checks.hpp"
#include "fake_formatter.hpp"
#include "runner/run/shuffle.hpp"
#include "self_checks.hpp"

namespace torvel {
namespace {

using testing::FakeChecks;
using testing::FakeFormatter;
using Events = std::vector<std::string>;

void noop() {}
void noop_bench(Bencher&) {}

// The totals below depend on these five entries: "pass" matches two of them, one check fails, and
// one is ignored with a message.
const CheckDescriptor kChecks[] = {
    check("pass_a", noop),           check("fail_b", noop),
    check("timed_c", noop),          check("skip_d", noop).ignored("not here"),
    bench("pass_bench", noop_bench),
};

// A fresh directory for log files, removed afterwards.
class TempDir {
 public:
  TempDir() {
    // mkdtemp writes the final name over the XXXXXX, so it needs a buffer of its own that can be
    // modified. The leading :: is needed because this class has the same name as the googletest
    // function.
    std::string pattern = ::testing::TempDir() + "run-XXXXXX";
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  // Only joins the path and creates nothing, so it can also name a file in a directory that does
  // not exist.
  [[nodiscard]] std::string file(const char* name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A file that cannot be opened reads as empty text, so a log that was never written shows up as a
// mismatch.
std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class Session : public ::testing::Test {
 protected:
  // Finishes the fake checks while results_ still exists, since members are destroyed after this
  // body.
  ~Session() override { FakeChecks::get().finish(); }

  // One worker by default, which lets tests compare the complete event order.
  std::expected<bool, std::error_code> run(const RunOptions& options,
                                           std::span<const CheckDescriptor> checks = kChecks,
                                           std::size_t workers = 1) {
    RunSetup setup;
    setup.workers = workers;
    setup.start = &FakeChecks::start;
    return run_checks(checks, options, out, setup, results_);
  }

  FakeFormatter out;

 private:
  ResultQueue results_;
};

TEST_F(Session, CountsSelectionAndReportsTheRun) {
  RunOptions options;
  options.filters = {"pass"};
  const auto success = run(options);
  ASSERT_TRUE(success);
  EXPECT_TRUE(*success);
  EXPECT_EQ(out.events, (Events{"run_start 2", "start pass_a", "result pass_a ok",
                                "start pass_bench", "result pass_bench ok", "run_finish"}));
  ASSERT_TRUE(out.finished);
  EXPECT_EQ(out.finished->total, 2u);
  // Five registered less the two selected. The benchmark is among the selected and, outside
  // benchmark mode, runs like a check.
  EXPECT_EQ(out.finished->filtered_out, 3u);
  EXPECT_TRUE(out.finished->has_duration);
}

TEST_F(Session, NothingSelectedStillStartsAndFinishesSuccessfully) {
  RunOptions options;
  options.filters = {"pass"};
  // No name equals "pass", so all five are filtered out. An empty selection is still a success and
  // still gets its start and finish events.
  options.exact = true;
  const auto success = run(options);
  ASSERT_TRUE(success);
  EXPECT_TRUE(*success);
  EXPECT_EQ(out.events, (Events{"run_start 0", "run_finish"}));
  ASSERT_TRUE(out.finished);
  EXPECT_EQ(out.finished->filtered_out, 5u);
}

TEST_F(Session, AFailureMakesTheRunUnsuccessful) {
  // The run completes, so there is a value, but fail_b makes that value false.
  const auto success = run({});
  ASSERT_TRUE(success);
  EXPECT_FALSE(*success);
  ASSERT_TRUE(out.finished);
  EXPECT_EQ(out.finished->failed, 1u);
  EXPECT_EQ(out.finished->failures, (Events{"fail_b|out of fail_b\n"}));
}

TEST_F(Session, BenchmarkModeCountsBenchmarksAmongTheSelectedAndRunsThemLast) {
  RunOptions options;
  options.run_benchmarks = true;
  // Each filter picks one entry. Four workers cannot disturb the order, since the run list holds a
  // single check and the benchmark waits for it.
  options.filters = {"pass_a", "bench"};
  ASSERT_TRUE(run(options, kChecks, 4));
  EXPECT_EQ(out.events, (Events{"run_start 2", "start pass_a", "result pass_a ok",
                                "start pass_bench", "result pass_bench ok", "run_finish"}));
}

TEST_F(Session, ASeedShufflesTheRunListAndReachesRunStart) {
  std::vector<CheckDescriptor> many;
  // Static storage keeps the names alive for as long as a descriptor or a thread may refer to
  // them.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n;
    for (int i = 0; i < 12; ++i) n.push_back("pass_" + std::to_string(i));
    return n;
  }();
  for (const std::string& n : names) many.push_back(check(n, noop));
  RunOptions options;
  // The shuffle flag is left alone: a seed is enough to shuffle.
  options.shuffle_seed = 42;
  ASSERT_TRUE(run(options, many));

  // Predicts the order with the same functions and seed, so this shows that the session applies
  // the shuffle, not that the shuffle's own order is right.
  RunLists expected = build_run_lists(many, false);
  shuffle_run_list(expected.run, 42);
  Events starts;
  for (const RunListEntry& e : expected.run) {
    starts.push_back("start " + std::string(e.descriptor->name));
  }
  EXPECT_EQ(out.events.front(), "run_start 12 seed=42");
  EXPECT_EQ(out.only("start"), starts);
  Events unshuffled;
  for (const std::string& n : names) unshuffled.push_back("start " + n);
  // Guards the comparison above, which would prove nothing if this seed happened to leave the
  // twelve names in place.
  EXPECT_NE(starts, unshuffled);
}

TEST_F(Session, TheLogGetsOneLinePerResult) {
  TempDir dir;
  RunOptions options;
  options.log_file = dir.file("run.log");
  // The temporary stream closes at the end of the statement, so the old line is on disk before the
  // run. It is absent from the expected text because the run replaces the file's contents.
  std::ofstream(*options.log_file) << "left from before\n";
  options.skip = {"bench"};
  ASSERT_TRUE(run(options));
  EXPECT_EQ(read_file(*options.log_file),
            "ok pass_a\nfailed fail_b\nok timed_c <0.001s>\nignored: not here skip_d\n");
}

TEST_F(Session, ALogThatCannotBeCreatedStopsBeforeAnything) {
  TempDir dir;
  RunOptions options;
  // The directory "missing" is never made, so creating the log fails with ENOENT.
  options.log_file = dir.file("missing/run.log");
  const auto ran = run(options);
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error(), std::error_code(ENOENT, std::system_category()));
  // Not even run_start was written, so the log is opened before the first output.
  EXPECT_TRUE(out.events.empty());

  FakeFormatter listing;
  options.list = true;
  const IoResult listed = list_checks(kChecks, options, listing);
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error(), std::error_code(ENOENT, std::system_category()));
  EXPECT_TRUE(listing.events.empty());
}

TEST_F(Session, AWriteErrorEndsTheRunWithoutRunFinish) {
  // The failing event is recorded, but neither a result for fail_b nor run_finish follows it.
  out.fail_at = "start fail_b";
  const auto ran = run({});
  ASSERT_FALSE(ran);
  EXPECT_EQ(out.events,
            (Events{"run_start 5", "start pass_a", "result pass_a ok", "start fail_b"}));
}

TEST(ListChecks, NamesTheSelectionWithKindWordsCountsAndLogLines) {
  TempDir dir;
  RunOptions options;
  options.list = true;
  options.filters = {"pass", "skip"};
  options.log_file = dir.file("list.log");
  FakeFormatter out;
  ASSERT_TRUE(list_checks(kChecks, options, out));
  // skip_d counts twice, once as a test and once as ignored, so the three counts do not add up to
  // the number of names.
  EXPECT_EQ(out.events, (Events{"discovery_start", "discovered pass_a test",
                                "discovered skip_d test ignore", "discovered pass_bench benchmark",
                                "discovery_finish tests=2 benchmarks=1 ignored=1"}));
  EXPECT_EQ(read_file(*options.log_file), "test pass_a\ntest skip_d\nbenchmark pass_bench\n");

  // Ignored counts what selection leaves marked.
  FakeFormatter included;
  // Clears the flag on skip_d, which remains one of the two tests while the ignored count drops to
  // 0.
  options.ignored_mode = IgnoredMode::Include;
  options.log_file.reset();
  ASSERT_TRUE(list_checks(kChecks, options, included));
  EXPECT_EQ(included.events.back(), "discovery_finish tests=2 benchmarks=1 ignored=0");

  FakeFormatter failing;
  failing.fail_at = "discovered pass_a test";
  EXPECT_FALSE(list_checks(kChecks, options, failing));
  // discovery_start and the failing line; the listing stops there.
  EXPECT_EQ(failing.events.size(), 2u);
}

// The real execution of the library's own checks, as a default run has it.
TEST(RunChecks, TheSelfChecksPassAndBenchmarkModeIgnoresThem) {
  for (std::size_t workers : {1u, 4u}) {
    FakeFormatter out;
    ResultQueue results;
    // No start function is set, so the checks really run on threads.
    RunSetup setup;
    setup.workers = workers;
    const auto success = run_checks(torvel_elf::self_checks(), {}, out, setup, results);
    ASSERT_TRUE(success);
    EXPECT_TRUE(*success);
    EXPECT_EQ(out.events.front(), "run_start 3");
    EXPECT_EQ(out.only("result").size(), 3u);
    ASSERT_TRUE(out.finished);
    EXPECT_EQ(out.finished->passed, 3u);
  }
  FakeFormatter out;
  ResultQueue results;
  RunOptions options;
  options.run_benchmarks = true;
  // The plain checks are not dropped from the selection: each still gets a result, reported as
  // ignored.
  options.run_checks = false;
  ASSERT_TRUE(run_checks(torvel_elf::self_checks(), options, out, {}, results));
  EXPECT_EQ(out.only("result"),
            (Events{"result tests::applies_vardenix_fields ignored",
                    "result tests::run_relocation_is_image_relative ignored",
                    "result tests::section_alignment_uses_absolute_image_address ignored"}));
  ASSERT_TRUE(out.finished);
  EXPECT_EQ(out.finished->ignored, 3u);
}

// Selection clears the flag in a copy of the registered record; the run, from the start of the
// check to the writer's last call, works on that copy.
TEST(RunChecks, AskedForIgnoredChecksRunWithTheirFlagCleared) {
  static constexpr CheckDescriptor kTable[] = {check("plain", noop),
                                               check("on_board", noop).ignored("needs a board")};
  RunOptions options;
  // Drops "plain", which is not ignored, and keeps on_board, which then runs and passes instead of
  // being reported as ignored.
  options.ignored_mode = IgnoredMode::Only;
  FakeFormatter out;
  ResultQueue results;
  const auto success = run_checks(kTable, options, out, {}, results);
  ASSERT_TRUE(success);
  EXPECT_TRUE(*success);
  EXPECT_EQ(out.events,
            (Events{"run_start 1", "start on_board", "result on_board ok", "run_finish"}));
  ASSERT_TRUE(out.finished);
  EXPECT_EQ(out.finished->passed, 1u);
}

}  // namespace
}  // namespace torvel
