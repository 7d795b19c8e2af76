// Runs of the self-check executable: the console report, selection, listing and the log file.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/blackbox/blackbox.hpp"

namespace torvel::blackbox {
namespace {

// The newline is part of the result, so expected reports are built by plain concatenation. The
// verdict is fixed to "ok"; a test that expects another one, such as "ignored", spells its lines
// out itself.
std::string line(std::string_view name) {
  return "test " + std::string(name) + " ... ok\n";
}

// Registration order, which is also the report order when one worker runs the checks. A test that
// compares this string as it stands therefore has to fix the worker count at 1.
const std::string kThreeLines = line(kApplies) + line(kRun) + line(kAlign);

// getline drops the newline and adds no empty entry after a final one, so three reported lines
// give three elements and an empty text gives none.
std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::istringstream in{std::string(text)};
  for (std::string l; std::getline(in, l);) {
    lines.push_back(l);
  }
  return lines;
}

// No worker count is given here, so the order of the result lines is open. The report is cut into
// a fixed head, a fixed tail and a middle that is compared as a sorted list.
TEST(SelfcheckRun, DefaultRunPassesWithResultLinesInArrivalOrder) {
  const ProcessResult r = run(kSelfcheck, {});
  EXPECT_EQ(r.exit_status, 0) << describe(r);
  EXPECT_EQ(r.err, "");
  const std::string out = normalise(r.out);
  const std::string head = running(3);
  // The leading newline is the blank line before the summary. Keeping it in the tail leaves the
  // middle with the result lines alone.
  const std::string tail = "\n" + summary(true, 3, 0, 0, 0) + "\n";
  // This has to be a fatal check: the substr below subtracts both lengths and would throw if the
  // output were shorter than the head.
  ASSERT_TRUE(out.starts_with(head) && out.ends_with(tail)) << out;
  // In a parallel run the three lines come whole, in the order the checks finish.
  std::vector<std::string> got =
      split_lines(out.substr(head.size(), out.size() - head.size() - tail.size()));
  std::vector<std::string> want = split_lines(kThreeLines);
  // Sorting both sides hides the order but still shows a missing, doubled or torn line.
  std::ranges::sort(got);
  std::ranges::sort(want);
  EXPECT_EQ(got, want) << out;
}

TEST(SelfcheckRun, ReportForms) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const std::string done = "\n" + summary(true, 3, 0, 0, 0) + "\n";
  // The heading comes twice: first for captured output, of which these checks have none, then for
  // the indented names. Its leading newline makes a blank line after full result lines, but in the
  // quiet form it ends the row of dots.
  const std::string successes = "\nsuccesses:\n\nsuccesses:\n    " + std::string(kApplies) +
                                "\n    " + std::string(kRun) + "\n    " + std::string(kAlign) +
                                "\n";
  // A row holds the whole of standard output. The quiet row can use four workers because three
  // equal dots look the same in whatever order the checks finish. An explicit "--format pretty"
  // wins over "-q".
  const Case cases[] = {
      {{"--test-threads", "1"}, running(3) + kThreeLines + done},
      {{"--test-threads=1", "-q"}, running(3) + "...\n" + summary(true, 3, 0, 0, 0) + "\n"},
      {{"--quiet", "--test-threads", "4"}, running(3) + "...\n" + summary(true, 3, 0, 0, 0) + "\n"},
      {{"-q", "--format", "pretty", "--test-threads", "1"}, running(3) + kThreeLines + done},
      {{"--format=terse", "--test-threads", "1"},
       running(3) + "...\n" + summary(true, 3, 0, 0, 0) + "\n"},
      {{"--show-output", "--test-threads", "1"}, running(3) + kThreeLines + successes + done},
      {{"--show-output", "-q", "--test-threads", "1"},
       running(3) + "..." + successes + "\n" + summary(true, 3, 0, 0, 0) + "\n"},
      // Worker-count setting instead of the option.
      {{}, running(3) + kThreeLines + done},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "TORVEL_TEST_THREADS=1" : c.args.front());
    // The setting is present for all rows, and the row without arguments depends on it: without
    // it, that run could report its lines in another order.
    expect_run(run(kSelfcheck, c.args, {{"TORVEL_TEST_THREADS", "1"}}), 0, c.out, "");
  }
}

TEST(SelfcheckRun, Selection) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string_view> selected;  // in report order
  };
  // Filters and skips match substrings, or whole names with --exact. For {"tests", "--skip",
  // "image"}, "tests" selects all three names and "image" then removes two, leaving kApplies. With
  // --exact, the skip "tests::" equals no name and removes nothing. An empty filter is part of any
  // name but equals none. After "--", "--list" is an ordinary filter that matches nothing.
  const Case cases[] = {
      {{"alignment"}, {kAlign}},
      {{"--exact", "alignment"}, {}},
      {{"--exact", "tests::run_relocation_is_image_relative"}, {kRun}},
      {{"alignment", "applies"}, {kApplies, kAlign}},  // registration order, not filter order
      {{"applies", "tests::applies"}, {kApplies}},     // a union: each check once
      {{"Applies"}, {}},
      {{""}, {kApplies, kRun, kAlign}},
      {{"--exact", ""}, {}},
      {{"--skip", "tests::"}, {}},
      {{"--skip", "applies", "--skip", "alignment"}, {kRun}},
      {{"tests", "--skip", "image"}, {kApplies}},
      {{"--exact", "--skip", "image", "tests::applies_vardenix_fields"}, {kApplies}},
      {{"--exact", "--skip", "tests::", "tests::applies_vardenix_fields"}, {kApplies}},
      {{"--ignored"}, {}},
      {{"--include-ignored"}, {kApplies, kRun, kAlign}},
      {{"--", "--list"}, {}},
      {{"-"}, {}},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const auto& a : c.args) {
      shown += "[" + a + "]";
    }
    SCOPED_TRACE(shown);
    std::vector<std::string> args = c.args;
    // The worker count goes in front because a row may contain "--"; anything placed after that
    // would be read as a filter.
    args.insert(args.begin(), {"--test-threads", "1"});
    std::string lines;
    for (auto name : c.selected) {
      lines += line(name);
    }
    const int n = static_cast<int>(c.selected.size());
    // What is not selected is counted as filtered out: "alignment" gives n = 1, one result line
    // and 3 - 1 = 2 filtered. An empty selection is still a success with exit status 0.
    expect_run(run(kSelfcheck, args), 0,
               running(n) + lines + "\n" + summary(true, n, 0, 0, 3 - n) + "\n", "");
  }
}

// With --bench alone the checks stay in the announced count of 3 and are reported as ignored, not
// filtered out. Adding --test makes them run again.
TEST(SelfcheckRun, BenchModeReportsPlainChecksAsIgnored) {
  std::string ignored;
  for (auto name : {kApplies, kRun, kAlign}) {
    ignored += "test " + std::string(name) + " ... ignored\n";
  }
  expect_run(run(kSelfcheck, {"--bench", "--test-threads", "1"}), 0,
             running(3) + ignored + "\n" + summary(true, 0, 0, 3, 0) + "\n", "");
  expect_run(run(kSelfcheck, {"--bench", "--test", "--test-threads", "1"}), 0,
             running(3) + kThreeLines + "\n" + summary(true, 3, 0, 0, 0) + "\n", "");
}

TEST(SelfcheckList, Forms) {
  const std::string entries = std::string(kApplies) + ": test\n" + std::string(kRun) + ": test\n" +
                              std::string(kAlign) + ": test\n";
  struct Case {
    std::vector<std::string> args;
    Env env;
    std::string out;
  };
  // The blank line before the totals belongs to the entries: a listing with no entries starts
  // directly with "0 tests". Quiet mode drops the totals and that blank line, so an empty quiet
  // listing prints nothing at all.
  const Case cases[] = {
      {{"--list"}, {}, entries + "\n3 tests, 0 benchmarks\n"},
      {{"--list", "-q"}, {}, entries},
      {{"--list", "--ignored"}, {}, "0 tests, 0 benchmarks\n"},
      {{"--list", "--ignored", "-q"}, {}, ""},
      {{"--list", "applies"}, {}, std::string(kApplies) + ": test\n\n1 test, 0 benchmarks\n"},
      {{"--list", "--exact", "--skip", "image", "tests::applies_vardenix_fields", "tests::x"},
       {},
       std::string(kApplies) + ": test\n\n1 test, 0 benchmarks\n"},
      // Listing ignores what only a run needs, also when it is set in the environment.
      {{"--list", "--bench", "--color", "always", "--show-output"},
       {{"TORVEL_TEST_THREADS", "0"}, {"TERM", "xterm-256color"}},
       entries + "\n3 tests, 0 benchmarks\n"},
      {{"--list", "-Zunstable-options", "--format", "junit", "--shuffle-seed", "7"},
       kGateEnv,
       entries + "\n3 tests, 0 benchmarks\n"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const auto& a : c.args) {
      shown += "[" + a + "]";
    }
    SCOPED_TRACE(shown);
    expect_run(run(kSelfcheck, c.args, c.env), 0, c.out, "");
  }
}

// Gives each test a directory of its own for log files. The runner under test is a separate
// process, so the file on disk is the only thing the test and the runner share here.
class LogFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps simultaneous runs of this test program apart, and the test name keeps
    // the tests within one run apart.
    dir_ = std::filesystem::temp_directory_path() /
           ("torvel-blackbox-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  // GoogleTest calls this after a failed ASSERT in the test body too, so the directory does not
  // outlive a failing test.
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // Only joins the names. It creates nothing, which the test with the missing directory depends
  // on.
  std::string path(const char* leaf) const { return (dir_ / leaf).string(); }
  // A file that cannot be opened reads as an empty string, so a log that was never written shows
  // up as a mismatch with the expected text.
  static std::string read(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::filesystem::path dir_;
};

// There is no newline at the end: an error message that follows the warning continues on the same
// line.
constexpr std::string_view kWarning = "warning: `--logfile` is deprecated";

TEST_F(LogFile, RunModeWritesOneLinePerCheckAndTruncates) {
  const std::string log = path("run.log");
  { std::ofstream(log) << "old contents that must go\n"; }
  expect_run(run(kSelfcheck, {"--logfile", log, "--test-threads", "1"}), 0,
             running(3) + kThreeLines + "\n" + summary(true, 3, 0, 0, 0) + "\n", kWarning);
  // The log puts the verdict before the name, unlike the console line. The second run below reuses
  // this file, so its single expected line also shows that these three were truncated.
  EXPECT_EQ(read(log), "ok " + std::string(kApplies) + "\nok " + std::string(kRun) + "\nok " +
                           std::string(kAlign) + "\n");

  // With durations reported, each line ends in the duration; only selected checks are logged.
  expect_run(run(kSelfcheck,
                 {"--logfile=" + log, "-Zunstable-options", "--report-time", "--test-threads", "1",
                  "applies"},
                 kGateEnv),
             0,
             running(1) + "test " + std::string(kApplies) + " ... ok <N.NNNs>\n\n" +
                 summary(true, 1, 0, 0, 2) + "\n",
             kWarning);
  // Durations differ from run to run, so the log is normalised before the comparison, giving the
  // same <N.NNNs> mark as in the console report.
  EXPECT_EQ(normalise(read(log)), "ok " + std::string(kApplies) + " <N.NNNs>\n");
}

TEST_F(LogFile, ListModeWritesKindAndName) {
  const std::string log = path("list.log");
  expect_run(run(kSelfcheck, {"--list", "--logfile", log, "-q"}), 0,
             std::string(kApplies) + ": test\n" + std::string(kRun) + ": test\n" +
                 std::string(kAlign) + ": test\n",
             kWarning);
  // The log has the kind first, "test name", where the console listing has "name: test". The quiet
  // option shortens the console output but leaves the log complete.
  EXPECT_EQ(read(log), "test " + std::string(kApplies) + "\ntest " + std::string(kRun) + "\ntest " +
                           std::string(kAlign) + "\n");
}

TEST_F(LogFile, UncreatableFileIsAnErrorBeforeAnythingRuns) {
  // The parent directory does not exist, so opening the log has to fail. The empty standard output
  // below shows that this happens before the "running" header or a listing is printed.
  const std::string log = path("missing-dir/run.log");
  const ProcessResult r = run(kSelfcheck, {"--logfile", log});
  EXPECT_EQ(r.exit_status, 101) << describe(r);
  EXPECT_EQ(r.out, "");
  ASSERT_TRUE(r.err.starts_with(std::string(kWarning) + "error: ")) << r.err;
  // The first newline must be the last character, so warning and error form one line. The fatal
  // check above rules out empty text, for which npos would equal size() - 1.
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;

  const ProcessResult l = run(kSelfcheck, {"--list", "--logfile", log});
  EXPECT_EQ(l.exit_status, 101) << describe(l);
  EXPECT_EQ(l.out, "");
  ASSERT_TRUE(l.err.starts_with(std::string(kWarning) + "error: io error when listing tests: "))
      << l.err;
  EXPECT_EQ(l.err.find('\n'), l.err.size() - 1) << l.err;
  // The runner must not create the missing parent directory in order to open the log.
  EXPECT_FALSE(std::filesystem::exists(path("missing-dir")));
}

}  // namespace
}  // namespace torvel::blackbox
