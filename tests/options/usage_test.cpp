// The whole usage text, byte for byte: users read it and scripts grep it.
#include "runner/options/usage.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/options/options.hpp"
#include "tests/options/fake_env.hpp"

namespace torvel {
namespace {

// Everything after the first line. Trailing blanks matter: an entry too long for the help
// column keeps its space before the line break.
const std::string kBody =
    "\n"
    "Options:\n"
    "        --include-ignored \n"
    "                        Run ignored and not ignored tests\n"
    "        --ignored       Run only ignored tests\n"
    "        --force-run-in-process \n"
    "                        Forces tests to run in-process when panic=abort\n"
    "        --exclude-should-panic \n"
    "                        Excludes tests marked as should_panic\n"
    "        --test          Run tests and not benchmarks\n"
    "        --bench         Run benchmarks instead of tests\n"
    "        --list          List all tests and benchmarks\n"
    "        --fail-fast     Don't start new tests after the first failure\n"
    "    -h, --help          Display this message\n"
    "        --logfile PATH  Write logs to the specified file (deprecated)\n"
    "        --no-capture    don't capture stdout/stderr of each task, allow\n"
    "                        printing directly\n"
    "        --test-threads n_threads\n"
    "                        Number of threads used for running tests in parallel\n"
    "        --skip FILTER   Skip tests whose names contain FILTER (this flag can\n"
    "                        be used multiple times)\n"
    "    -q, --quiet         Display one character per test instead of one line.\n"
    "                        Alias to --format=terse\n"
    "        --exact         Exactly match filters rather than by substring\n"
    "        --color auto|always|never\n"
    "                        Configure coloring of output:\n"
    "                        auto = colorize if stdout is a tty and tests are run\n"
    "                        on serially (default);\n"
    "                        always = always colorize output;\n"
    "                        never = never colorize output;\n"
    "        --format pretty|terse|json|junit\n"
    "                        Configure formatting of output:\n"
    "                        pretty = Print verbose output;\n"
    "                        terse = Display one character per test;\n"
    "                        json = Output a json document;\n"
    "                        junit = Output a JUnit document\n"
    "        --show-output   Show captured stdout of successful tests\n"
    "    -Z unstable-options Enable gated options (requires TORVEL_ALLOW_UNSTABLE\n"
    "                        to be set):\n"
    "                        unstable-options = Allow use of experimental features\n"
    "        --report-time   Show execution time of each test.\n"
    "                        Threshold values for colorized output can be\n"
    "                        configured via\n"
    "                        `TORVEL_TEST_TIME_UNIT`,\n"
    "                        `TORVEL_TEST_TIME_INTEGRATION` and\n"
    "                        `TORVEL_TEST_TIME_DOCTEST` environment variables.\n"
    "                        Expected format of environment variable is\n"
    "                        `VARIABLE=WARN_TIME,CRITICAL_TIME`.\n"
    "                        Durations must be specified in milliseconds, e.g.\n"
    "                        `500,2000` means that the warn time\n"
    "                        is 0.5 seconds, and the critical time is 2 seconds.\n"
    "                        Not available for --format=terse\n"
    "        --ensure-time   Treat excess of the test execution time limit as\n"
    "                        error.\n"
    "                        Threshold values for this option can be configured via\n"
    "                        `TORVEL_TEST_TIME_UNIT`,\n"
    "                        `TORVEL_TEST_TIME_INTEGRATION` and\n"
    "                        `TORVEL_TEST_TIME_DOCTEST` environment variables.\n"
    "                        Expected format of environment variable is\n"
    "                        `VARIABLE=WARN_TIME,CRITICAL_TIME`.\n"
    "                        `CRITICAL_TIME` here means the limit that should not\n"
    "                        be exceeded by test.\n"
    "        --shuffle       Run tests in random order\n"
    "        --shuffle-seed SEED\n"
    "                        Run tests in random order; seed the random number\n"
    "                        generator with SEED\n"
    "\n"
    "\n"
    "The FILTER string is tested against the name of all tests, and only those\n"
    "tests whose names contain the filter are run. Multiple filter strings may\n"
    "be passed, which will run all tests matching any of the filters.\n"
    "\n"
    "By default, all tests are run in parallel. This can be altered with the\n"
    "--test-threads flag when running tests (set it to 1).\n"
    "\n"
    "By default, the tests are run in alphabetical order. Use --shuffle to run\n"
    "the tests in random order. Pass the generated \"shuffle seed\" to\n"
    "--shuffle-seed to run the tests in the same order again. Note that\n"
    "--shuffle and --shuffle-seed do not affect whether the tests are run in\n"
    "parallel.\n"
    "\n"
    "All tests have their standard output and standard error captured by default.\n"
    "This can be overridden with the --no-capture flag, or by setting\n"
    "TORVEL_TEST_NOCAPTURE to a value other than \"0\".\n"
    "Logging is not captured by default.\n"
    "\n"
    "Test Attributes:\n"
    "\n"
    "    `torvel::check(name, fn)` - Registers a plain check; fn takes no arguments.\n"
    "    `torvel::bench(name, fn)` - Registers a benchmark; fn takes one argument, the\n"
    "                                measuring handle `torvel::Bencher&`.\n"
    "    `.expect_panic()`         - The check passes only if fn fails. With a text, as\n"
    "                                in `.expect_panic(\"text\")`, the text must occur in\n"
    "                                the failure message.\n"
    "    `.ignored()`              - The check is skipped in normal runs; it is run with\n"
    "                                --ignored or --include-ignored. A reason may be\n"
    "                                given, as in `.ignored(\"reason\")`.\n";

// The first argument is printed as given, directory included, and the remaining arguments leave no
// trace in the text. The body starts with a newline of its own, which makes the blank line between
// the usage line and the options.
TEST(Usage, WholeTextWithTheProgramPath) {
  const std::vector<std::string> args = {"build/torvel-elf-selfcheck", "--help"};
  EXPECT_EQ(usage_text(args), "Usage: build/torvel-elf-selfcheck [OPTIONS] [FILTERS...]\n" + kBody);
}

// An empty list has no first element to name the program, so the text must fall back to three dots
// instead of reading args[0]. The rest of the text is the same as with a program path.
TEST(Usage, WithoutAnyArgumentTheProgramIsDots) {
  EXPECT_EQ(usage_text({}), "Usage: ... [OPTIONS] [FILTERS...]\n" + kBody);
}

// This ties the parser to the text tested above, so that the two cannot drift apart. The first
// argument is the program name and not a filter, which is why "x" appears in the usage line.
TEST(Usage, IsWhatHelpShows) {
  // Two short flags share one dash here. The parser has to go on past q to find h, and the request
  // for help then decides the result even though another flag came before it.
  const std::vector<std::string> args = {"x", "-qh"};
  // No settings are given, so the result depends on the arguments alone.
  testing::FakeEnv env;
  const auto result = parse_options(args, env.lookup());
  // The kind of result is asserted first, because std::get throws when the variant holds another
  // alternative, and the test would then end with an exception instead of a plain failure.
  ASSERT_TRUE(std::holds_alternative<HelpShown>(result));
  // The usage text travels inside the result, so a caller can print it without building it again
  // from the arguments.
  EXPECT_EQ(std::get<HelpShown>(result).usage, "Usage: x [OPTIONS] [FILTERS...]\n" + kBody);
}

}  // namespace
}  // namespace torvel
