// Runs of the fixture: result words of every outcome, the failures and successes sections with
// captured output and failure reports, the note line, terse progress, and output without capture.
#include <algorithm>
#include <string>
#include <vector>

#include "tests/blackbox/fixture_cases.hpp"
#include "tests/support/shuffle_model.hpp"
#include "tests/support/source_lines.hpp"

namespace torvel::blackbox {
namespace {

// This check returns instead of panicking, so it has no failure report and its one position stands
// in this note. masked() turns that position into POS, and the third entry of kAllTokens checks
// the source line it named.
const std::string kDidNotPanicNote = "note: " + std::string(kDidNotPanic) + " at POS";

// Result lines of a run of all twenty checks, in registration order.
const std::string kAllLines =
    "test fixture::passes_quietly ... ok\n"
    "test fixture::prints_then_passes ... ok\n"
    "test fixture::fails_assert_eq ... FAILED\n"
    "test fixture::fails_with_elf_error ... FAILED\n"
    "test fixture::ignored_with_reason ... ignored, needs a Vardenix board\n"
    "test fixture::ignored_plain ... ignored\n"
    "test fixture::should_panic_passes - should panic ... ok\n"
    "test fixture::should_panic_message_passes - should panic ... ok\n"
    "test fixture::should_panic_but_returns - should panic ... FAILED\n"
    "test fixture::should_panic_wrong_message - should panic ... FAILED\n"
    "test fixture::should_panic_non_text - should panic ... FAILED\n"
    "test fixture::child_thread_prints ... ok\n"
    "test fixture::sleeps_150ms ... ok\n"
    "test fixture::invalid_utf8_then_fails ... FAILED\n"
    "test fixture::markup_then_fails ... FAILED\n"
    "test fixture_integration::passes ... ok\n"
    "test crates/torvel-elf/src/lib.cpp - align (line 7) ... ok\n"
    "test fixture::unknown_kind_passes ... ok\n"
    "test fixture::double_panic_aborts ... ignored, aborts the process\n"
    "test fixture::runs_61_seconds ... ignored, takes a minute\n";

// The failures section of that run: output blocks in report order, then the names sorted by
// bytes. Only the first failure of the process carries the note line.
const std::string kAllFailures =
    "\nfailures:\n\n" + block("fixture::fails_assert_eq", kOutAssertEq + std::string(kNote)) +
    block("fixture::fails_with_elf_error", kOutElfError) +
    block("fixture::should_panic_but_returns", kDidNotPanicNote) +
    block("fixture::should_panic_wrong_message", kOutWrongMessage) +
    block("fixture::should_panic_non_text", kOutNonText) +
    block("fixture::invalid_utf8_then_fails", kOutInvalidUtf8) +
    block("fixture::markup_then_fails", kOutMarkup) +
    "\nfailures:\n"
    "    fixture::fails_assert_eq\n"
    "    fixture::fails_with_elf_error\n"
    "    fixture::invalid_utf8_then_fails\n"
    "    fixture::markup_then_fails\n"
    "    fixture::should_panic_but_returns\n"
    "    fixture::should_panic_non_text\n"
    "    fixture::should_panic_wrong_message\n";

// One token for each failing check, in the order of the blocks in kAllFailures, because
// expect_fixture_positions() pairs tokens and positions by index and wants equal counts. A failing
// check added to the fixture needs its token at the matching place here.
const std::vector<std::string_view> kAllTokens = {
    "assert_eq", "unwrap",         "should_panic_but_returns", "beta",
    "42",        "invalid output", "markup & <escapes>"};

// The counts cover the twenty checks: 9 passed, 7 failed, 4 ignored. The should-panic checks that
// pass have captured reports too, but without --show-output these are not printed, so only seven
// positions are found.
TEST(FixtureRun, SequentialPrettyRunOfEveryOutcome) {
  expect_masked_run(
      fixture({}), 101,
      running(20) + kAllLines + kAllFailures + "\n" + summary(false, 9, 7, 4, 0) + "\n", "",
      kAllTokens);
}

TEST(FixtureRun, SequentialTerseRunShowsProgressBeforeEachFailureLine) {
  // The counter closes a row of marks only when a failure line interrupts it. Two passes give
  // 2/20; two failures and "ii.." bring it to 8; three failures and ".." to 13; two failures and
  // "...ii" make 20. The last row has no counter, and the newline that opens kAllFailures ends it.
  const std::string out = running(20) +
                          ".. 2/20\n"
                          "fixture::fails_assert_eq --- FAILED\n"
                          "fixture::fails_with_elf_error --- FAILED\n"
                          "ii.. 8/20\n"
                          "fixture::should_panic_but_returns --- FAILED\n"
                          "fixture::should_panic_wrong_message --- FAILED\n"
                          "fixture::should_panic_non_text --- FAILED\n"
                          ".. 13/20\n"
                          "fixture::invalid_utf8_then_fails --- FAILED\n"
                          "fixture::markup_then_fails --- FAILED\n"
                          "...ii" +
                          kAllFailures + "\n" + summary(false, 9, 7, 4, 0) + "\n";
  // Terse mode changes only the progress part, so the blocks, and with them the positions and
  // tokens, are those of the pretty run.
  expect_masked_run(fixture({"-q"}), 101, out, "", kAllTokens);
}

using testing::lines_of;

TEST(FixtureRun, ParallelRunReportsEveryCheckOnceAndOneNoteLine) {
  // Calls run() directly because fixture() would add --test-threads 1. With eight workers a
  // should-panic check that passes may panic first and take the note line; --show-output keeps
  // that line visible.
  const ProcessResult r = run(kFixture, {"--test-threads", "8", "--show-output"});
  EXPECT_EQ(r.exit_status, 101) << describe(r);
  EXPECT_EQ(r.err, "");
  // The positions are masked but not collected: the order of the blocks is not fixed here, so they
  // could not be paired with kAllTokens by index.
  const std::string out = masked(r.out);
  const std::string head = running(20);
  ASSERT_TRUE(out.starts_with(head)) << out;
  const std::size_t sections = out.find("\nsuccesses:\n");
  ASSERT_NE(sections, std::string::npos) << out;
  // The match for the heading starts at the newline of the blank line before it, so this cut still
  // ends with the last result line whole.
  std::vector<std::string> got = lines_of(out.substr(head.size(), sections - head.size()));
  std::vector<std::string> want = lines_of(kAllLines);
  // Workers finish in varying order, so both lists are sorted. Comparing them still catches a
  // lost, doubled or wrongly marked line.
  std::ranges::sort(got);
  std::ranges::sort(want);
  EXPECT_EQ(got, want);
  // rfind() picks the second "failures:" heading, the one above the names. That list is sorted by
  // bytes and so does not depend on finishing order, unlike the blocks before it.
  EXPECT_TRUE(out.ends_with(kAllFailures.substr(kAllFailures.rfind("\nfailures:\n")) + "\n" +
                            summary(false, 9, 7, 4, 0) + "\n"))
      << out;
  // Every check that failed, expectedly or not, has its output shown, so the note is there once.
  const std::size_t note = out.find(kNote);
  EXPECT_NE(note, std::string::npos) << out;
  // If the note is missing, note + 1 wraps to 0 and this search finds nothing either, so only the
  // expectation above fails.
  EXPECT_EQ(out.find(kNote, note + 1), std::string::npos) << out;
}

TEST(FixtureRun, SuccessesSectionShowsCapturedOutputOfPassingChecks) {
  // passes_quietly printed nothing, so it has no block but is still named in the list; the ignored
  // check appears in neither. The blocks follow the run order while the names are sorted, which
  // puts should_panic_message_passes before should_panic_passes. Six of twenty checks are
  // selected, leaving 14 filtered out.
  const std::string out =
      running(6) +
      "test fixture::passes_quietly ... ok\n"
      "test fixture::prints_then_passes ... ok\n"
      "test fixture::ignored_plain ... ignored\n"
      "test fixture::should_panic_passes - should panic ... ok\n"
      "test fixture::should_panic_message_passes - should panic ... ok\n"
      "test fixture::child_thread_prints ... ok\n"
      "\nsuccesses:\n\n" +
      block("fixture::prints_then_passes", "to stdout\nto stderr\n") +
      block("fixture::should_panic_passes",
            report("fixture::should_panic_passes", "boom") + std::string(kNote)) +
      block("fixture::should_panic_message_passes",
            report("fixture::should_panic_message_passes", "value out of range for field")) +
      block("fixture::child_thread_prints", "from the child thread\n") +
      "\nsuccesses:\n"
      "    fixture::child_thread_prints\n"
      "    fixture::passes_quietly\n"
      "    fixture::prints_then_passes\n"
      "    fixture::should_panic_message_passes\n"
      "    fixture::should_panic_passes\n"
      "\n" +
      summary(true, 5, 0, 1, 14) + "\n";
  // The names are given in another order than the result lines expected above: arguments select
  // checks but do not order them.
  expect_masked_run(
      fixture({"--show-output", "--exact", "fixture::child_thread_prints", "fixture::ignored_plain",
               "fixture::passes_quietly", "fixture::prints_then_passes",
               "fixture::should_panic_passes", "fixture::should_panic_message_passes"}),
      0, out, "", {"\"boom\"", "value out of range for field"});
}

TEST(FixtureRun, IgnoredChecksRunOnRequest) {
  // Both argument lists below must select the same two checks, so one text serves for both. The
  // first takes the four ignored checks and skips two; the second takes names containing
  // "ignored_". Either way 18 are filtered out, and the one failure gives status 101.
  const std::string out =
      running(2) +
      "test fixture::ignored_with_reason ... FAILED\n"
      "test fixture::ignored_plain ... ok\n"
      "\nfailures:\n\n" +
      block("fixture::ignored_with_reason", kOutIgnoredRan + std::string(kNote)) +
      "\nfailures:\n    fixture::ignored_with_reason\n\n" + summary(false, 1, 1, 0, 18) + "\n";
  // The aborting and the minute-long ignored checks stay out.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--ignored", "--skip", "double_panic", "--skip", "61_seconds"},
           {"--include-ignored", "ignored_"},
       }) {
    SCOPED_TRACE(args.front());
    expect_masked_run(fixture(args), 101, out, "", {"ran an ignored check"});
  }
}

// A terse run shows an ignored check as a bare "i", so the reason follows after the summary
// instead. A run in which nothing but an ignored check was selected still counts as ok and ends
// with 0.
TEST(FixtureRun, TerseRunOfOneIgnoredCheckNamesItsReason) {
  expect_run(fixture({"-q", "--exact", "fixture::ignored_with_reason"}), 0,
             running(1) + "i\n" + summary(true, 0, 0, 1, 19) +
                 "\ntest: fixture::ignored_with_reason, ignore_message: needs a Vardenix board\n\n",
             "");
}

// Without capture there is nothing to put in a block, so the failures heading is followed at once
// by the list of names, and the report with its note line goes to standard error. The second run
// turns capture off by the setting instead of the option, and uses run() because fixture() would
// add --test-threads 1.
TEST(FixtureRun, WithoutCaptureOutputAndReportsGoStraightOut) {
  // One worker: the prefix is on screen before the check prints.
  expect_masked_run(fixture({"--no-capture", "--exact", "fixture::prints_then_passes",
                             "fixture::fails_assert_eq", "fixture::child_thread_prints"}),
                    101,
                    running(3) +
                        "test fixture::prints_then_passes ... to stdout\nok\n"
                        "test fixture::fails_assert_eq ... before the assertion\nFAILED\n"
                        "test fixture::child_thread_prints ... from the child thread\nok\n"
                        "\nfailures:\n\nfailures:\n    fixture::fails_assert_eq\n\n" +
                        summary(false, 2, 1, 0, 17) + "\n",
                    "to stderr\n" +
                        report("fixture::fails_assert_eq",
                               "assertion `left == right` failed\n  left: 2\n right: 3") +
                        std::string(kNote),
                    {"assert_eq"});
  // Several workers: the line is written whole when the result arrives.
  expect_run(run(kFixture, {"--test-threads", "2", "--exact", "fixture::prints_then_passes"},
                 {{"TORVEL_TEST_NOCAPTURE", "1"}}),
             0,
             running(1) + "to stdout\ntest fixture::prints_then_passes ... ok\n\n" +
                 summary(true, 1, 0, 0, 19) + "\n",
             "to stderr\n");
}

TEST(FixtureRun, NoCaptureSettingZeroKeepsCapture) {
  // The value 0 counts as off. Capture then swallows both "to stdout" and "to stderr", and as the
  // check passes and --show-output is absent, neither is printed.
  expect_run(fixture({"--exact", "fixture::prints_then_passes"}, {{"TORVEL_TEST_NOCAPTURE", "0"}}),
             0,
             running(1) + "test fixture::prints_then_passes ... ok\n\n" +
                 summary(true, 1, 0, 0, 19) + "\n",
             "");
}

// More names than the self-checks have, ignored ones among them: every entry of the run list
// takes part in the shuffle, and each line keeps its own result word.
TEST(FixtureRun, ShuffledOrderOfManyChecks) {
  // Each entry pairs a name as displayed with its result word. The entries stand in registration
  // order, the order the model is given to shuffle.
  const std::vector<std::pair<std::string, std::string>> checks = {
      {"fixture::passes_quietly", "ok"},
      {"fixture::prints_then_passes", "ok"},
      {"fixture::ignored_plain", "ignored"},
      {"fixture::should_panic_passes - should panic", "ok"},
      {"fixture::should_panic_message_passes - should panic", "ok"},
      {"fixture_integration::passes", "ok"},
      {"fixture::unknown_kind_passes", "ok"},
  };
  std::vector<std::string> names;
  names.reserve(checks.size());
  for (const auto& [shown, word] : checks) {
    // The " - should panic" suffix is only for display, so the model gets the name up to the first
    // space. With no space find() gives npos and substr() keeps the whole name.
    names.push_back(shown.substr(0, shown.find(' ')));
  }
  // The second seed does not fit in 32 bits, so a seed cut short on the way would show.
  for (std::uint64_t seed : {7ULL, 1234567890123ULL}) {
    SCOPED_TRACE(seed);
    std::string lines;
    for (const std::string& name : testing::shuffled(names, seed)) {
      // Maps the bare name back to its entry with the same cut as above. Using the result
      // unchecked relies on shuffled() returning only names it was given.
      const auto it = std::ranges::find_if(
          checks, [&](const auto& c) { return c.first.substr(0, c.first.find(' ')) == name; });
      lines += "test " + it->first + " ... " + it->second + "\n";
    }
    // The filter "passes" selects six checks and "ignored_plain" a seventh, so 13 are filtered
    // out. The single worker that fixture() asks for keeps the lines in shuffled order.
    expect_run(fixture({"-Zunstable-options", "--shuffle-seed", std::to_string(seed), "passes",
                        "ignored_plain"},
                       kGateEnv),
               0,
               "\nrunning 7 tests (shuffle seed: " + std::to_string(seed) + ")\n" + lines + "\n" +
                   summary(true, 6, 0, 1, 13) + "\n",
               "");
  }
}

TEST(FixtureList, SelectionWithoutRunning) {
  struct Case {
    std::vector<std::string> args;
    Env env;
    std::string out;
  };
  // The filter "-" finds only the name with "torvel-elf" in it, which shows that the " - should
  // panic" suffix is not searched. With -q the closing count is left out, so an empty selection
  // prints nothing at all. Skipping "fixture::" keeps fixture_integration::passes, whose name does
  // not contain that text.
  const Case cases[] = {
      {{"--list", "--ignored"},
       {},
       "fixture::ignored_with_reason: test\nfixture::ignored_plain: test\n"
       "fixture::double_panic_aborts: test\nfixture::runs_61_seconds: test\n\n4 tests, 0 "
       "benchmarks\n"},
      {{"--list", "-"},
       {},
       "crates/torvel-elf/src/lib.cpp - align (line 7): test\n\n1 test, 0 benchmarks\n"},
      {{"--list", "-q", "--", "-"}, {}, "crates/torvel-elf/src/lib.cpp - align (line 7): test\n"},
      {{"--list", "-q", "-Zunstable-options", "--exclude-should-panic", "should_panic"},
       kGateEnv,
       ""},
      {{"--list", "-q", "-Zunstable-options", "--exclude-should-panic", "--skip", "fixture::"},
       kGateEnv,
       "fixture_integration::passes: test\ncrates/torvel-elf/src/lib.cpp - align (line 7): test\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    // Listing succeeds with status 0 even when the selection is empty. No check runs, so no thread
    // count is needed and run() is called directly.
    expect_run(run(kFixture, c.args, c.env), 0, c.out, "");
  }
}

TEST(FixtureRun, ExcludeShouldPanicDropsThoseChecksFromTheRun) {
  // The two filters add up: "should_panic" matches five checks, all dropped by the exclusion, and
  // "passes_" matches only passes_quietly. The dropped ones count as filtered out, hence 19.
  expect_run(
      fixture({"-Zunstable-options", "--exclude-should-panic", "should_panic", "passes_"},
              kGateEnv),
      0, running(1) + "test fixture::passes_quietly ... ok\n\n" + summary(true, 1, 0, 0, 19) + "\n",
      "");
}

}  // namespace
}  // namespace torvel::blackbox
