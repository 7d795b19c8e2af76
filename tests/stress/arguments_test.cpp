// Hostile command lines: arguments that are not UTF-8, empty ones, a hundred thousand of them, and
// the longest filter the system passes. Each gets the outcome the command-line rules give it, and
// none may take the runner long; the times are recorded, not asserted.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "runner/options/options.hpp"
#include "runner/run/select.hpp"
#include "self_checks.hpp"
#include "tests/stress/stress_cases.hpp"
#include "tests/support/mask.hpp"

namespace stress {
namespace {

using torvel::blackbox::expect_run;
using torvel::blackbox::kAlign;
using torvel::blackbox::kApplies;
using torvel::blackbox::kNote;
using torvel::blackbox::kRun;
using torvel::blackbox::kSelfcheck;
using torvel::blackbox::report;
using torvel::blackbox::running;
using torvel::blackbox::summary;
using torvel::testing::describe;
using torvel::testing::mask_positions;
using torvel::testing::normalise;

const std::string kReplacement = "\xEF\xBF\xBD";

// The three self-checks run one after another, as --test-threads 1 reports them.
std::string three_passed(int filtered_out = 0) {
  return running(3) + "test " + std::string(kApplies) + " ... ok\ntest " + std::string(kRun) +
         " ... ok\ntest " + std::string(kAlign) + " ... ok\n\n" +
         summary(true, 3, 0, 0, filtered_out) + "\n";
}

std::string none_selected() {
  return running(0) + "\n" + summary(true, 0, 0, 0, 3) + "\n";
}

// The check of the arguments comes before parsing: neither the usage text nor a log file.
TEST(Arguments, NotUtf8FailsTheMainThreadBeforeAnythingElse) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"bad\xFF"}, "argument 1 is not valid UTF-8: \"bad" + kReplacement + "\""},
      {{"--skip", "\x80"}, "argument 2 is not valid UTF-8: \"" + kReplacement + "\""},
      // An overlong form, a surrogate, a sequence cut short and a code point past U+10FFFF.
      {{"\xC0\xAF"}, "argument 1 is not valid UTF-8: \"" + kReplacement + kReplacement + "\""},
      {{"x", "\xED\xA0\x80"},
       "argument 2 is not valid UTF-8: \"" + kReplacement + kReplacement + kReplacement + "\""},
      {{"--exact", "ok", "\xE2\x82"}, "argument 3 is not valid UTF-8: \"" + kReplacement + "\""},
      {{"\xF4\x90\x80\x80"},
       "argument 1 is not valid UTF-8: \"" + kReplacement + kReplacement + kReplacement +
           kReplacement + "\""},
      {{"-h", "\xFF"}, "argument 2 is not valid UTF-8: \"" + kReplacement + "\""},
      {{"--", "--list", "\xFF"}, "argument 3 is not valid UTF-8: \"" + kReplacement + "\""},
      {{"--list", "--logfile", "never-created-\xFF.log"},
       "argument 3 is not valid UTF-8: \"never-created-" + kReplacement + ".log\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const ProcessResult r = torvel::blackbox::run(kSelfcheck, c.args);
    EXPECT_FALSE(r.signal.has_value()) << describe(r);
    EXPECT_EQ(r.exit_status, 101);
    EXPECT_EQ(r.out, "");
    std::vector<std::string> positions;
    EXPECT_EQ(mask_positions(normalise(r.err), &positions),
              report("main", c.message) + std::string(kNote));
  }
  EXPECT_FALSE(std::filesystem::exists("never-created-\xFF.log"));
}

// An empty filter is contained in every name; with --exact it equals none, and as a skip
// pattern it removes every check.
TEST(Arguments, EmptyArgumentIsAFilterThatMatchesEverything) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {{""}, three_passed()},
      {{"", "no-such-check"}, three_passed()},
      {{"", "--exact"}, none_selected()},
      {{"--skip", ""}, none_selected()},
      {{"--", ""}, three_passed()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::vector<std::string> args = {"--test-threads", "1"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    expect_run(torvel::blackbox::run(kSelfcheck, args), 0, c.out, "");
  }
}

// A hundred thousand arguments, in the forms a generated command line might take: each check is
// selected once however many filters match it, and the repetition of a flag is still found.
// The arguments are short: the system passes about 2 MiB of them, their pointers included.
TEST(Arguments, HundredThousandArguments) {
  constexpr std::size_t kCount = 100'000;
  const auto many = [](std::vector<std::string> unit, std::string first = "--test-threads=1") {
    std::vector<std::string> args = {std::move(first)};
    while (args.size() < kCount) {
      args.insert(args.end(), unit.begin(), unit.end());
    }
    return args;
  };
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {"filters that match nothing", many({"zz"}), 0, none_selected(), ""},
      {"filters that all match", many({"tests::"}), 0, three_passed(), ""},
      {"empty filters", many({""}), 0, three_passed(), ""},
      {"skip patterns", many({"--skip", "zz"}), 0, three_passed(), ""},
      {"listed", many({"align"}, "--list"), 0,
       std::string(kAlign) + ": test\n\n1 test, 0 benchmarks\n", ""},
      {"a repeated flag", many({"--exact"}), 101, "",
       "error: Option 'exact' given more than once\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto start = std::chrono::steady_clock::now();
    const ProcessResult r = torvel::blackbox::run(kSelfcheck, c.args);
    const auto took = std::chrono::steady_clock::now() - start;
    expect_run(r, c.status, c.out, c.err);
    std::string key = std::string(c.name) + " ms";
    std::replace(key.begin(), key.end(), ' ', '_');
    ::testing::Test::RecordProperty(
        key, std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
  }
}

// Linux passes no single argument longer than 128 KiB, so that is the longest filter a user can
// give; a name is never that long, so it selects nothing, and a log path that long is an error.
TEST(Arguments, LongestFilterTheSystemPasses) {
  const std::string longest(std::size_t{128} * 1024 - 1, 'f');
  expect_run(torvel::blackbox::run(kSelfcheck, {longest}), 0, none_selected(), "");
  expect_run(torvel::blackbox::run(kSelfcheck, {"--exact", "--skip", longest, longest}), 0,
             none_selected(), "");
  expect_run(torvel::blackbox::run(kSelfcheck, {"--logfile", longest}), 101, "",
             "warning: `--logfile` is deprecatederror: os error 36 (File name too long)\n");
}

// Past what a command line can carry, the parser and the selection still take a 1 MiB filter as
// it is, without copying it per check or per comparison in a way that shows.
TEST(Arguments, MebibyteFilterThroughParserAndSelection) {
  const std::string huge(std::size_t{1} << 20, 't');
  const std::vector<std::string> args = {"selfcheck", "--skip", huge, huge,
                                         std::string(kApplies) + huge};
  const auto start = std::chrono::steady_clock::now();
  const torvel::ParseResult parsed =
      torvel::parse_options(args, [](std::string_view) { return std::nullopt; });
  ASSERT_TRUE(std::holds_alternative<torvel::RunOptions>(parsed));
  const auto& options = std::get<torvel::RunOptions>(parsed);
  ASSERT_EQ(options.filters.size(), 2U);
  EXPECT_EQ(options.filters[0], huge);
  EXPECT_EQ(options.skip, std::vector<std::string>{huge});
  EXPECT_TRUE(torvel::select_checks(torvel_elf::self_checks(), options).empty());
  // A filter that only equals a name in its first bytes does not match it either.
  EXPECT_FALSE(torvel::pattern_matches(std::string(kApplies) + huge, kApplies, false));
  const auto took = std::chrono::steady_clock::now() - start;
  ::testing::Test::RecordProperty(
      "parse_and_select_ms",
      std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
}

}  // namespace
}  // namespace stress
