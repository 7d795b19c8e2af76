// What the executable does before any check runs: the usage text, command-line errors, and
// malformed environment settings. Each ends the process at once with its own status.
#include <filesystem>
#include <string>
#include <vector>

#include "runner/options/options.hpp"
#include "runner/options/usage.hpp"
#include "tests/blackbox/blackbox.hpp"

namespace torvel::blackbox {
namespace {

// -qh is -q and -h in one argument, and --h is accepted as help too. Help does not win over
// everything: an unknown option or a second -h is still an error, as the table in
// ErrorsGoToStandardErrorWithStatus101 shows.
TEST(Usage, HelpPrintsTheUsageTextAndStopsWithStatusZero) {
  // -h wins over option values that would be errors, and over a closed gate.
  const std::vector<std::vector<std::string>> cases = {
      {"-h"},
      {"--help"},
      {"--h"},
      {"-qh"},
      {"-h", "--test-threads", "0"},
      {"-h", "-Z", "bogus"},
      {"--help", "--logfile", "never-created.log"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args.front());
    const ProcessResult r = run(kSelfcheck, args);
    // usage_text() gets the same argument vector as the process, program path first. This proves
    // only that the executable prints that text; the wording itself is pinned by the next test.
    std::vector<std::string> argv = {kSelfcheck};
    argv.insert(argv.end(), args.begin(), args.end());
    expect_run(r, 0, usage_text(argv), "");
  }
  // The --logfile row would create this file if the option were acted on before help. A file of
  // that name left in the working directory fails the test as well.
  EXPECT_FALSE(std::filesystem::exists("never-created.log"));
}

TEST(Usage, TextShowsTheProgramPathAndItsOptionEntries) {
  const std::string out = run(kSelfcheck, {"-h"}).out;
  // The + 1 keeps the line feed in the comparison. With no line feed at all, npos + 1 wraps to 0
  // and the empty result fails to match.
  EXPECT_EQ(out.substr(0, out.find('\n') + 1),
            "Usage: " + kSelfcheck + " [OPTIONS] [FILTERS...]\n");
  // The leading line feed in each piece pins the entry to the start of a line, with its exact
  // indent. Descriptions begin after 24 characters: "--logfile PATH" ends at 22 and leaves room,
  // while "--include-ignored" ends at 25, so its description moves to the next line.
  for (const char* line : {
           "\n\nOptions:\n",
           "\n        --ignored       Run only ignored tests\n",
           "\n    -h, --help          Display this message\n",
           "\n        --logfile PATH  Write logs to the specified file (deprecated)\n",
           "\n        --include-ignored \n                        Run ignored and not ignored "
           "tests\n",
           "\n        --test-threads n_threads\n"
           "                        Number of threads used for running tests in parallel\n",
       }) {
    EXPECT_NE(out.find(line), std::string::npos) << "missing: " << line;
  }
  // The spelling --no-capture has a hyphen and does not match this search; only the unhyphenated
  // one is kept out of the text.
  EXPECT_EQ(out.find("nocapture"), std::string::npos);
  EXPECT_TRUE(out.ends_with("\n")) << out;
}

struct ErrorCase {
  std::vector<std::string> args;
  Env env;
  std::string message;  // after "error: ", before the line feed
};

TEST(CommandLine, ErrorsGoToStandardErrorWithStatus101) {
  const std::string kInvalid = "invalid digit found in string";
  // Long names are not completed, so --lis is unknown. Both spellings of an option count as the
  // same one when repeats are looked for. An option that needs a value takes the next argument
  // whatever it looks like: in "--test-threads --list" the value is "--list", which fails as a
  // number. "+0" parses and is refused as zero, while a lone "+" is no number.
  // 18446744073709551616 is 2 to the power 64, one more than 64 bits can hold.
  const ErrorCase cases[] = {
      {{"--bogus"}, {}, "Unrecognized option: 'bogus'"},
      {{"--bogus=1"}, {}, "Unrecognized option: 'bogus'"},
      {{"--LIST"}, {}, "Unrecognized option: 'LIST'"},
      {{"--lis"}, {}, "Unrecognized option: 'lis'"},
      {{"-x"}, {}, "Unrecognized option: 'x'"},
      {{"-qx"}, {}, "Unrecognized option: 'x'"},
      {{"-h", "--bogus"}, {}, "Unrecognized option: 'bogus'"},
      {{"-h", "-h"}, {}, "Option 'help' given more than once"},
      {{"-h", "--help"}, {}, "Option 'help' given more than once"},
      {{"-q", "--quiet"}, {}, "Option 'quiet' given more than once"},
      {{"--list", "--list"}, {}, "Option 'list' given more than once"},
      {{"--color", "auto", "--color=never"}, {}, "Option 'color' given more than once"},
      {{"--no-capture", "--no-capture"}, {}, "Option 'no-capture' given more than once"},
      {{"--list=yes"}, {}, "Option 'list' does not take an argument"},
      {{"--list="}, {}, "Option 'list' does not take an argument"},
      {{"--logfile"}, {}, "Argument to option 'logfile' missing"},
      {{"--list", "--test-threads"}, {}, "Argument to option 'test-threads' missing"},
      {{"--test-threads", "--list"},
       {},
       "argument for --test-threads must be a number > 0 (error: " + kInvalid + ")"},
      {{"--test-threads", "0"}, {}, "argument for --test-threads must not be 0"},
      {{"--test-threads=+0"}, {}, "argument for --test-threads must not be 0"},
      {{"--test-threads="},
       {},
       "argument for --test-threads must be a number > 0 (error: cannot parse integer from empty "
       "string)"},
      {{"--test-threads", "-4"},
       {},
       "argument for --test-threads must be a number > 0 (error: " + kInvalid + ")"},
      {{"--test-threads", "+"},
       {},
       "argument for --test-threads must be a number > 0 (error: " + kInvalid + ")"},
      {{"--test-threads", " 4"},
       {},
       "argument for --test-threads must be a number > 0 (error: " + kInvalid + ")"},
      {{"--test-threads", "123456789012345678901"},
       {},
       "argument for --test-threads must be a number > 0 (error: number too large to fit in "
       "target type)"},
      {{"--color", "Always"},
       {},
       "argument for --color must be auto, always, or never (was Always)"},
      {{"--color="}, {}, "argument for --color must be auto, always, or never (was )"},
      {{"--format", "xml"},
       {},
       "argument for --format must be pretty, terse, json or junit (was xml)"},
      // The worker count is tested before the format.
      {{"--format", "xml", "--test-threads", "0"}, {}, "argument for --test-threads must not be 0"},
      {{"--include-ignored", "--ignored"},
       {},
       "the options --include-ignored and --ignored are mutually exclusive"},
      {{"-Z", "bogus"}, kGateEnv, "Unrecognized option to `Z`"},
      {{"--Z=unstable"}, {{"TORVEL_ALLOW_UNSTABLE", ""}}, "Unrecognized option to `Z`"},
      {{"-Zunstable-options", "-Z", "unstable-options"},
       kGateEnv,
       "Option 'Z' given more than once"},
      {{"-Zunstable-options", "--shuffle-seed", "18446744073709551616"},
       kGateEnv,
       "argument for --shuffle-seed must be a number (error: number too large to fit in target "
       "type)"},
      {{"-Zunstable-options", "--shuffle-seed", "-1"},
       kGateEnv,
       "argument for --shuffle-seed must be a number (error: " + kInvalid + ")"},
  };
  for (const ErrorCase& c : cases) {
    std::string shown;
    // Brackets keep the argument borders and a leading space visible in the trace, as in
    // [--test-threads][ 4].
    for (const auto& a : c.args) {
      shown += "[" + a + "]";
    }
    SCOPED_TRACE(shown);
    // Both streams are compared whole, so a usage text or a second line after the error would fail
    // the row.
    expect_run(run(kSelfcheck, c.args, c.env), 101, "", "error: " + c.message + "\n");
  }
}

// The wording of these errors is the executable's own; what is fixed is that they are one
// "error: " line naming what was refused, with status 101 and nothing on standard output.
TEST(CommandLine, GatedOptionsNeedTheGate) {
  struct Case {
    std::vector<std::string> args;
    Env env;
    std::string named;
  };
  // The two format rows look for the value, not the option, because --format itself works with the
  // gate closed: "xml" in the table above gets the ordinary value error. In the last row Z is
  // refused although it shares an argument with -q and --list follows.
  const Case cases[] = {
      {{"--force-run-in-process"}, {}, "force-run-in-process"},
      {{"--exclude-should-panic"}, {}, "exclude-should-panic"},
      {{"--fail-fast"}, {}, "fail-fast"},
      {{"--report-time"}, {}, "report-time"},
      {{"--ensure-time"}, {}, "ensure-time"},
      {{"--shuffle"}, {}, "shuffle"},
      {{"--shuffle-seed", "1"}, {}, "shuffle-seed"},
      {{"--format", "json"}, {}, "json"},
      {{"--format=junit"}, {}, "junit"},
      // The gate setting alone opens nothing; -Z alone needs the setting.
      {{"--fail-fast"}, kGateEnv, "fail-fast"},
      {{"-Z", "unstable-options"}, {}, "Z"},
      {{"-qZunstable-options", "--list"}, {}, "Z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    const ProcessResult r = run(kSelfcheck, c.args, c.env);
    EXPECT_EQ(r.exit_status, 101) << describe(r);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("error: ")) << r.err;
    // The first line feed must also be the last byte, which allows exactly one line. An empty
    // stream would pass here, since npos equals 0 - 1 in this unsigned type; the "error: " check
    // above is what catches it.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
  }
}

TEST(CommandLine, OpenGateAcceptsGatedOptions) {
  // With --exact, neither "none" nor "x" matches a check, so all three are filtered out. A run of
  // zero checks still counts as ok and ends with status 0.
  const std::string out = running(0) + "\n" + summary(true, 0, 0, 0, 3) + "\n";
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"-Zunstable-options", "--exclude-should-panic", "--exact", "none"},
           {"-qZunstable-options", "--format", "pretty", "--force-run-in-process", "--exact", "x"},
           {"--Z=unstable-options", "--fail-fast", "--exact", "none"},
       }) {
    // The gate option comes first in each row, so the second argument is the one that tells the
    // rows apart.
    SCOPED_TRACE(args[1]);
    // The setting is present but empty, and that is enough to open the gate: its value does not
    // matter.
    expect_run(run(kSelfcheck, args, {{"TORVEL_ALLOW_UNSTABLE", ""}}), 0, out, "");
  }
}

// A malformed setting is a failure of the runner's own thread: its report goes to standard error.
TEST(CommandLine, MalformedSettingsFailTheMainThread) {
  struct Case {
    std::vector<std::string> args;
    Env env;
    std::string message;
  };
  // A time setting is split at its first comma. "100" has no second part, and "1,2,3" leaves
  // "2,3", which is not a number. Spaces are not trimmed, so " 1,2" is refused and its message
  // shows two spaces before the 1. "200,100" parses, but puts the warning time above the critical
  // one. Shard indexes count from 0, so index 2 of 2 is out of range.
  const Case cases[] = {
      {{},
       {{"TORVEL_TEST_THREADS", "abc"}},
       "TORVEL_TEST_THREADS is `abc`, should be a positive integer."},
      {{},
       {{"TORVEL_TEST_THREADS", "0"}},
       "TORVEL_TEST_THREADS is `0`, should be a positive integer."},
      {{},
       {{"TORVEL_TEST_THREADS", ""}},
       "TORVEL_TEST_THREADS is ``, should be a positive integer."},
      {{"-Zunstable-options"},
       {{"TORVEL_ALLOW_UNSTABLE", "1"}, {"TORVEL_TEST_SHUFFLE_SEED", "x1"}},
       "TORVEL_TEST_SHUFFLE_SEED is `x1`, should be a number."},
      {{"-Zunstable-options", "--report-time"},
       {{"TORVEL_ALLOW_UNSTABLE", "1"}, {"TORVEL_TEST_TIME_UNIT", "100"}},
       "Duration variable TORVEL_TEST_TIME_UNIT expected to have 2 numbers separated by comma, but "
       "got 100"},
      {{"-Zunstable-options", "--ensure-time"},
       {{"TORVEL_ALLOW_UNSTABLE", "1"}, {"TORVEL_TEST_TIME_INTEGRATION", "200,100"}},
       "Test execution warn time should be less or equal to the critical time"},
      {{"-Zunstable-options", "--report-time"},
       {{"TORVEL_ALLOW_UNSTABLE", "1"}, {"TORVEL_TEST_TIME_DOCTEST", " 1,2"}},
       "Duration value in variable TORVEL_TEST_TIME_DOCTEST is expected to be a number, but got  "
       "1"},
      {{"-Zunstable-options", "--report-time"},
       {{"TORVEL_ALLOW_UNSTABLE", "1"}, {"TORVEL_TEST_TIME_UNIT", "1,2,3"}},
       "Duration value in variable TORVEL_TEST_TIME_UNIT is expected to be a number, but got 2,3"},
      {{},
       {{"TEST_TOTAL_SHARDS", "0"}, {"TEST_SHARD_INDEX", "0"}},
       "TEST_TOTAL_SHARDS is `0`, should be a positive integer."},
      {{},
       {{"TEST_TOTAL_SHARDS", "2"}, {"TEST_SHARD_INDEX", "2"}},
       "TEST_SHARD_INDEX is `2`, should be an integer below TEST_TOTAL_SHARDS (2)."},
      {{},
       {{"TEST_SHARD_INDEX", "0"}},
       "TEST_TOTAL_SHARDS is not set, should be set with TEST_SHARD_INDEX."},
      {{},
       {{"TEST_SHARD_STATUS_FILE", ""}},
       "TEST_SHARD_STATUS_FILE is ``, could not be created: os error 2 (No such file or "
       "directory)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const ProcessResult r = run(kSelfcheck, c.args, c.env);
    EXPECT_EQ(r.exit_status, 101) << describe(r);
    EXPECT_EQ(r.out, "");
    // The report holds the source position of the failing check in the runner, so expect_run()
    // cannot compare it directly. normalise() and mask_positions() bring it into the form that
    // report() builds; the null argument drops the positions found.
    EXPECT_EQ(mask_positions(normalise(r.err), nullptr),
              report("main", c.message) + std::string(kNote));
  }
}

TEST(CommandLine, WorkerCountSettingIsReadOnlyWhenARunNeedsIt) {
  // This value ends a plain run with status 101, as the table above shows, so status 0 proves that
  // it was not needed. Listing runs no checks, and --test-threads already gives the count.
  const Env bad = {{"TORVEL_TEST_THREADS", "abc"}};
  const ProcessResult list = run(kSelfcheck, {"--list", "-q"}, bad);
  EXPECT_EQ(list.exit_status, 0) << describe(list);
  const ProcessResult given = run(kSelfcheck, {"--test-threads", "2", "--exact", "none"}, bad);
  EXPECT_EQ(given.exit_status, 0) << describe(given);
  // A leading plus sign is allowed in the setting, so +1 counts as a positive integer.
  EXPECT_EQ(run(kSelfcheck, {"--exact", "none"}, {{"TORVEL_TEST_THREADS", "+1"}}).exit_status, 0);
}

TEST(CommandLine, ArgumentThatIsNotUtf8FailsTheMainThread) {
  // The byte FF occurs nowhere in UTF-8. Unlike a bad option, such an argument ends in a failure
  // report from the main thread, not in an "error: " line, though the status is 101 in both cases.
  const ProcessResult r = run(kSelfcheck, {"bad\xff"});
  EXPECT_EQ(r.exit_status, 101) << describe(r);
  EXPECT_EQ(r.out, "");
  // Only the start of the report is fixed; the position and the message after it are left open.
  EXPECT_TRUE(normalise(r.err).starts_with("\nthread 'main' (TID) panicked at ")) << r.err;
}

}  // namespace
}  // namespace torvel::blackbox
