// Durations, time limits, fail-fast and colours of the fixture's outcomes.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "tests/blackbox/fixture_cases.hpp"
#include "tests/blackbox/terminal_styles.hpp"

namespace torvel::blackbox {
namespace {

// Checks what the fixture prints, logs and returns when durations are reported or limited, when a
// run stops at its first failure, and when output is coloured. The timing cases build on one check
// that sleeps 150 ms and move the bounds around it, so the result does not depend on the machine's
// speed. They extend kSleeps through with() and set the bounds in the environment. Real durations
// appear as <N.NNNs> in the expected texts, and the colour cases take their escape sequences from
// the terminal's description.
const std::vector<std::string> kSleeps = {"-Zunstable-options", "--exact", "fixture::sleeps_150ms"};
// The check sleeps 150 ms, so it reaches the default unit bounds of 50 and 100 ms on any machine;
// these, an hour and two, no check reaches on any machine, however loaded.
constexpr const char* kFarBounds = "3600000,7200000";

// Takes the first list by value and appends to that copy, so shared lists such as kSleeps stay
// unchanged from case to case.
std::vector<std::string> with(std::vector<std::string> args, std::vector<std::string> more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

TEST(FixtureTime, ReportedDurationsAndTimeLimits) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    Env env;
    int status;
    std::string out;
  };
  // The check itself passes, but going over the limit turns it into a failure with its own section
  // title. It printed nothing, so no block stands between the two headings.
  const std::string exceeded =
      running(1) + "test fixture::sleeps_150ms ... FAILED (time limit exceeded) <N.NNNs>\n" +
      "\nfailures (time limit exceeded):\n\nfailures (time limit exceeded):\n"
      "    fixture::sleeps_150ms\n\n" +
      summary(false, 0, 1, 0, 19) + "\n";
  const std::string passed = running(1) + "test fixture::sleeps_150ms ... ok <N.NNNs>\n\n" +
                             summary(true, 1, 0, 0, 19) + "\n";
  // Reporting alone never fails the check: 150 ms is over the default limit of 100 ms, yet "report
  // only" returns 0. --ensure-time applies the limit, and adding --report-time to it changes
  // nothing. Entries that set a bound list TORVEL_ALLOW_UNSTABLE themselves, because their
  // environment takes the place of kGateEnv.
  const Case cases[] = {
      {"report only", with(kSleeps, {"--report-time"}), kGateEnv, 0, passed},
      {"default bounds", with(kSleeps, {"--ensure-time"}), kGateEnv, 101, exceeded},
      {"both options", with(kSleeps, {"--ensure-time", "--report-time"}), kGateEnv, 101, exceeded},
      {"raised bounds",
       with(kSleeps, {"--ensure-time"}),
       {{"TORVEL_ALLOW_UNSTABLE", "1"}, {"TORVEL_TEST_TIME_UNIT", kFarBounds}},
       0,
       passed},
      // Only the unit bounds apply to a unit check.
      {"other kinds' bounds",
       with(kSleeps, {"--ensure-time"}),
       {{"TORVEL_ALLOW_UNSTABLE", "1"},
        {"TORVEL_TEST_TIME_INTEGRATION", kFarBounds},
        {"TORVEL_TEST_TIME_DOCTEST", kFarBounds}},
       101,
       exceeded},
      // A time-limit failure is counted, but terse form lists it in no section.
      {"terse", with(kSleeps, {"--ensure-time", "-q"}), kGateEnv, 101,
       running(1) + "fixture::sleeps_150ms --- FAILED\n\nfailures:\n\nfailures:\n\n" +
           summary(false, 0, 1, 0, 19) + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expect_run(fixture(c.args, c.env), c.status, c.out, "");
  }
}

// Two runs, so that no check has to finish below a bound: one whose bounds no check reaches, and
// one of the check that sleeps past the default bounds.
TEST(FixtureTime, LogLinesOfEveryOutcomeWord) {
  // The process id keeps test processes that run at the same time from sharing a log file.
  const std::filesystem::path log = std::filesystem::temp_directory_path() /
                                    ("torvel-blackbox-log-" + std::to_string(::getpid()) + ".log");
  // Runs the given checks with a log file and returns the log's text. The names must come last,
  // after --exact, which is why with() appends them.
  const auto logged = [&](std::vector<std::string> checks, const Env& env) {
    const ProcessResult r =
        fixture(with({"--logfile", log.string(), "-Zunstable-options", "--ensure-time", "--exact"},
                     std::move(checks)),
                env);
    // Both runs must fail: the first has checks that fail by themselves, the second fails by the
    // time limit alone.
    EXPECT_EQ(r.exit_status, 101) << describe(r);
    std::ifstream in(log, std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(in), {}};
    // Both calls use the same path, so the file is removed before the next run and no earlier
    // lines can be read again.
    std::filesystem::remove(log);
    return text;
  };
  // The far bounds keep the time limit out of the first run, so its words come from the checks'
  // own outcomes. The second run uses the default bounds to get the time-limit word.
  const std::string text =
      logged({"fixture::passes_quietly", "fixture::fails_assert_eq", "fixture::ignored_with_reason",
              "fixture::ignored_plain", "fixture::should_panic_but_returns",
              "fixture::should_panic_wrong_message"},
             {{"TORVEL_ALLOW_UNSTABLE", "1"}, {"TORVEL_TEST_TIME_UNIT", kFarBounds}}) +
      logged({"fixture::sleeps_150ms"}, kGateEnv);
  std::vector<std::string> found;
  // Ignored checks are not timed; every check that ran is.
  EXPECT_EQ(masked(text, &found),
            "ok fixture::passes_quietly <N.NNNs>\n"
            "failed fixture::fails_assert_eq <N.NNNs>\n"
            "ignored: needs a Vardenix board fixture::ignored_with_reason\n"
            "ignored fixture::ignored_plain\n"
            "failed: test did not panic as expected at POS fixture::should_panic_but_returns "
            "<N.NNNs>\n"
            "failed: panic did not contain expected string\n"
            "      panic message: \"beta\"\n"
            " expected substring: \"alpha\" fixture::should_panic_wrong_message <N.NNNs>\n"
            "failed (time limit exceeded) fixture::sleeps_150ms <N.NNNs>\n");
  // Panic reports are not part of the log, so the only position in it is the one in the
  // did-not-panic message.
  expect_fixture_positions(found, {"should_panic_but_returns"});
}

TEST(FixtureTime, FailFastStopsAfterTheFirstFailure) {
  // One worker makes the third check the first to fail. The header still announces 20, but the 17
  // checks that never ran are counted nowhere, not even as filtered out.
  expect_masked_run(fixture({"-Zunstable-options", "--fail-fast"}, kGateEnv), 101,
                    running(20) +
                        "test fixture::passes_quietly ... ok\n"
                        "test fixture::prints_then_passes ... ok\n"
                        "test fixture::fails_assert_eq ... FAILED\n"
                        "\nfailures:\n\n" +
                        block("fixture::fails_assert_eq", kOutAssertEq + std::string(kNote)) +
                        "\nfailures:\n    fixture::fails_assert_eq\n\n" +
                        summary(false, 2, 1, 0, 0) + "\n",
                    "", {"assert_eq"});
}

TEST(FixtureColor, OutcomeWordsAndTimeSuffix) {
  const std::optional<TerminalStyles> s = terminal_styles("xterm-256color");
  if (!s) {
    GTEST_SKIP() << "terminal description xterm-256color needed";
  }
  const Env term = {{"TERM", "xterm-256color"}};
  // One check for each outcome colour: green for a pass, red for a failure, yellow for an ignored
  // check.
  const std::vector<std::string> three = {"--exact", "fixture::passes_quietly",
                                          "fixture::fails_with_elf_error",
                                          "fixture::ignored_with_reason"};
  // Shared by the pretty and the terse run. Its leading newline makes a blank line in the first
  // and ends the progress row in the second.
  const std::string failures =
      "\nfailures:\n\n" +
      block("fixture::fails_with_elf_error", kOutElfError + std::string(kNote)) +
      "\nfailures:\n    fixture::fails_with_elf_error\n";
  // Written out by hand because the result word inside it is styled.
  const std::string result = "\ntest result: " + s->styled("FAILED", kRed) +
                             ". 1 passed; 1 failed; 1 ignored; 0 measured; 17 filtered out; "
                             "finished in N.NNs\n\n";
  // No colour option is given here; standard output being a terminal is enough to turn colours on.
  expect_masked_run(fixture(three, term, StdoutMode::Terminal), 101,
                    running(3) + "test fixture::passes_quietly ... " + s->styled("ok", kGreen) +
                        "\ntest fixture::fails_with_elf_error ... " + s->styled("FAILED", kRed) +
                        "\ntest fixture::ignored_with_reason ... " +
                        s->styled("ignored, needs a Vardenix board", kYellow) + "\n" + failures +
                        result,
                    "", {"unwrap"});
  // Here standard output is a pipe, so the colours come from --color=always. The count " 1/3"
  // stays plain.
  expect_masked_run(fixture(with(three, {"-q", "--color=always"}), term), 101,
                    running(3) + s->styled(".", kGreen) +
                        " 1/3\nfixture::fails_with_elf_error --- " + s->styled("FAILED", kRed) +
                        "\n" + s->styled("i", kYellow) + failures + result,
                    "", {"unwrap"});

  // The suffix is red at the critical bound, yellow at the warning bound, plain below both.
  struct Case {
    const char* bounds;
    std::string suffix;
  };
  // The pairs are the warning and the critical bound in milliseconds. A sleep of 150 ms is past
  // 100, so the first is red; it lies between 100 and 7200000, so the second is yellow; it is
  // below both far bounds, so the third is plain.
  const Case cases[] = {
      {"50,100", s->styled(" <N.NNNs>", kRed)},
      {"100,7200000", s->styled(" <N.NNNs>", kYellow)},
      {kFarBounds, " <N.NNNs>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bounds);
    // With --report-time the bounds choose a colour and nothing more, so even the red case ends
    // with "ok" and status 0.
    expect_run(fixture(with(kSleeps, {"--report-time", "--color", "always"}),
                       {{"TERM", "xterm-256color"},
                        {"TORVEL_ALLOW_UNSTABLE", "1"},
                        {"TORVEL_TEST_TIME_UNIT", c.bounds}}),
               0,
               running(1) + "test fixture::sleeps_150ms ... " + s->styled("ok", kGreen) + c.suffix +
                   "\n\ntest result: " + s->styled("ok", kGreen) +
                   ". 1 passed; 0 failed; 0 ignored; 0 measured; 19 filtered out; finished in "
                   "N.NNs\n\n",
               "");
  }
}

}  // namespace
}  // namespace torvel::blackbox
