// Command lines and settings that parse, and the options they yield.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <ostream>
#include <vector>

#include "runner/options/usage.hpp"
#include "tests/options/fake_env.hpp"

namespace torvel {

// Failures show the fields rather than the bytes of the record.
void PrintTo(const RunOptions& o, std::ostream* os) {
  // Each element is written in quotes with a comma after it, so an empty list prints as [] and the
  // two filters b and a print as ["b","a",]. The quotes keep an empty string visible as an element
  // of its own.
  const auto list = [&](const std::vector<std::string>& v) {
    *os << '[';
    for (const auto& s : v) {
      *os << '"' << s << "\",";
    }
    *os << ']';
  };
  *os << "{list=" << o.list << " filters=";
  list(o.filters);
  *os << " exact=" << o.exact << " skip=";
  list(o.skip);
  *os << " ignored=" << int(o.ignored_mode) << " exclude_should_panic=" << o.exclude_should_panic
      << " run_checks=" << o.run_checks << " run_benchmarks=" << o.run_benchmarks
      << " log_file=" << o.log_file.value_or("<none>") << " no_capture=" << o.no_capture
      << " test_threads=" << (o.test_threads ? std::to_string(*o.test_threads) : "<none>")
      << " color=" << int(o.color) << " format=" << int(o.format)
      << " display_output=" << o.output_flags.display_output
      << " abort_on_panic=" << o.output_flags.abort_on_panic << " fail_fast=" << o.fail_fast
      << " shuffle=" << o.shuffle
      << " shuffle_seed=" << (o.shuffle_seed ? std::to_string(*o.shuffle_seed) : "<none>")
      << " force_run_in_process=" << o.force_run_in_process;
  if (o.timing) {
    const auto b = [&](const TimeBounds& t) {
      *os << t.warn.count() << ',' << t.critical.count() << ' ';
    };
    *os << " timing={ensure=" << o.timing->ensure_time << ' ';
    b(o.timing->unit);
    b(o.timing->integration);
    b(o.timing->doc);
    *os << '}';
  }
  *os << '}';
}

namespace {

using std::chrono::milliseconds;
using testing::FakeEnv;
using testing::kGateOpen;
using testing::Settings;

// The row's arguments arrive by value, so putting a program path in front leaves the table
// untouched. A row with -q reaches the parser as {"path/to/selfcheck", "-q"}, the shape of a usual
// argv.
std::vector<std::string> command(std::vector<std::string> args) {
  args.insert(args.begin(), "path/to/selfcheck");
  return args;
}

// Inserting into a map skips keys that are already there, so a gate value given by the row itself
// would win over the one from kGateOpen.
Settings gate_and(Settings more) {
  more.insert(kGateOpen.begin(), kGateOpen.end());
  return more;
}

// A row states only how its result differs from a default RunOptions. Since the whole record is
// compared, an option that also changes a field the row does not mention fails the test.
struct Accepted {
  const char* name;
  std::vector<std::string> args;
  Settings settings;
  std::function<void(RunOptions&)> expect;  // applied to the defaults
};

// This is 2^64 - 1, or 18446744073709551615, which the rows at the top of the range spell out in
// digits; the parser must take it without overflow.
const auto kMaxU64 = std::numeric_limits<std::uint64_t>::max();

const Accepted kAccepted[] = {
    {"no arguments: every default", {}, {}, [](RunOptions&) {}},
    {"free arguments keep their order among options",
     {"b", "--exact", "a", "--list", "b"},
     {},
     [](RunOptions& o) {
       // Only the free arguments land here, in the order typed: --exact and --list drop out from
       // between them, and the second b stays because repeated filters are not merged.
       o.filters = {"b", "a", "b"};
       o.exact = true;
       o.list = true;
     }},
    {"a lone dash and the empty text are filters",
     {"-", ""},
     {},
     [](RunOptions& o) {
       o.filters = {"-", ""};
     }},
    {"-- makes every later argument a filter",
     {"--", "--list", "-q", "--"},
     {},
     [](RunOptions& o) {
       o.filters = {"--list", "-q", "--"};
     }},
    {"a value is the next argument even when it is -- or looks like an option",
     {"--logfile", "--", "--skip", "--list", "--list"},
     {},
     [](RunOptions& o) {
       // The -- taken as the value of --logfile does not end the options. That is why --skip is
       // still recognised, swallows the first --list, and leaves the second one to act as the
       // flag.
       o.log_file = "--";
       o.skip = {"--list"};
       o.list = true;
     }},
    {"attached values, the empty one included",
     {"--logfile=", "--color=never", "--skip=a=b"},
     {},
     [](RunOptions& o) {
       // An attached empty value gives a log_file that holds an empty string, which is different
       // from the unset default.
       o.log_file = "";
       o.color = ColorChoice::Never;
       // The text is cut at the first equals sign only, so the value of --skip keeps its own:
       // --skip=a=b gives a=b.
       o.skip = {"a=b"};
     }},
    {"--skip repeats and keeps its order",
     {"--skip", "z", "--skip=a", "--skip", "z"},
     {},
     [](RunOptions& o) {
       o.skip = {"z", "a", "z"};
     }},
    {"--no-capture and --nocapture are separate options",
     {"--no-capture", "--nocapture"},
     {},
     [](RunOptions& o) { o.no_capture = true; }},
    {"-q alone is terse", {"-q"}, {}, [](RunOptions& o) { o.format = ReportFormat::Terse; }},
    {"--quiet and --q are -q", {"--q"}, {}, [](RunOptions& o) { o.format = ReportFormat::Terse; }},
    {"--format wins over -q",
     {"-q", "--format", "pretty"},
     {},
     [](RunOptions& o) { o.format = ReportFormat::Pretty; }},
    {"--format terse",
     {"--format=terse"},
     {},
     [](RunOptions& o) { o.format = ReportFormat::Terse; }},
    {"--bench alone turns plain checks off",
     {"--bench"},
     {},
     [](RunOptions& o) {
       o.run_benchmarks = true;
       o.run_checks = false;
     }},
    {"--bench with --test runs both",
     {"--test", "--bench"},
     {},
     [](RunOptions& o) { o.run_benchmarks = true; }},
    {"--test alone changes nothing", {"--test"}, {}, [](RunOptions&) {}},
    {"--include-ignored",
     {"--include-ignored"},
     {},
     [](RunOptions& o) { o.ignored_mode = IgnoredMode::Include; }},
    {"--ignored", {"--ignored"}, {}, [](RunOptions& o) { o.ignored_mode = IgnoredMode::Only; }},
    {"--color always",
     {"--color", "always"},
     {},
     [](RunOptions& o) { o.color = ColorChoice::Always; }},
    {"--color auto", {"--color=auto"}, {}, [](RunOptions&) {}},
    {"NO_COLOR turns automatic colour off",
     {},
     {{"NO_COLOR", "1"}},
     [](RunOptions& o) { o.color = ColorChoice::Never; }},
    {"NO_COLOR turns an explicit --color auto off too",
     {"--color", "auto"},
     {{"NO_COLOR", "0"}},
     [](RunOptions& o) { o.color = ColorChoice::Never; }},
    {"an empty NO_COLOR counts as unset", {}, {{"NO_COLOR", ""}}, [](RunOptions&) {}},
    {"--color always wins over NO_COLOR",
     {"--color=always"},
     {{"NO_COLOR", "1"}},
     [](RunOptions& o) { o.color = ColorChoice::Always; }},
    {"--show-output",
     {"--show-output"},
     {},
     [](RunOptions& o) { o.output_flags.display_output = true; }},
    {"--test-threads with a plus sign",
     {"--test-threads", "+4"},
     {},
     [](RunOptions& o) { o.test_threads = 4; }},
    {"--test-threads at the top of its range",
     {"--test-threads=18446744073709551615"},
     {},
     [](RunOptions& o) { o.test_threads = kMaxU64; }},
    {"the worker-count setting is not read while parsing",
     {},
     {{std::string(kEnvTestThreads), "bogus"}},
     [](RunOptions&) {}},

    // The no-capture setting.
    {"no-capture setting 0 keeps capture",
     {},
     {{std::string(kEnvNoCapture), "0"}},
     [](RunOptions&) {}},
    {"no-capture setting empty turns capture off",
     {},
     {{std::string(kEnvNoCapture), ""}},
     [](RunOptions& o) { o.no_capture = true; }},
    {"no-capture setting false turns capture off",
     {},
     {{std::string(kEnvNoCapture), "false"}},
     [](RunOptions& o) { o.no_capture = true; }},

    // The gate and what it lets through.
    {"the gate setting alone opens nothing", {}, kGateOpen, [](RunOptions&) {}},
    {"-Z in a cluster, after -q",
     {"-qZunstable-options"},
     kGateOpen,
     [](RunOptions& o) { o.format = ReportFormat::Terse; }},
    {"-Z in its long spelling", {"--Z=unstable-options"}, kGateOpen, [](RunOptions&) {}},
    {"-Z with its value apart", {"-Z", "unstable-options"}, kGateOpen, [](RunOptions&) {}},
    {"every gated flag with the gate open",
     {"-Zunstable-options", "--force-run-in-process", "--exclude-should-panic", "--fail-fast",
      "--shuffle", "--format", "junit"},
     kGateOpen,
     [](RunOptions& o) {
       o.force_run_in_process = true;
       o.exclude_should_panic = true;
       o.fail_fast = true;
       o.shuffle = true;
       o.format = ReportFormat::Junit;
     }},
    {"--format json with the gate open",
     {"-Zunstable-options", "--format=json"},
     kGateOpen,
     [](RunOptions& o) { o.format = ReportFormat::Json; }},
    {"--shuffle-seed at the top of its range, without turning shuffle on",
     {"-Zunstable-options", "--shuffle-seed", "18446744073709551615"},
     kGateOpen,
     [](RunOptions& o) { o.shuffle_seed = kMaxU64; }},
    {"the shuffle settings apply with the gate open",
     {"-Zunstable-options"},
     gate_and({{std::string(kEnvShuffle), ""}, {std::string(kEnvShuffleSeed), "+7"}}),
     [](RunOptions& o) {
       // An empty value counts as on; the row after this one shows that 0 is the value that leaves
       // shuffle off.
       o.shuffle = true;
       o.shuffle_seed = 7;
     }},
    {"shuffle setting 0 leaves shuffle off",
     {"-Zunstable-options"},
     gate_and({{std::string(kEnvShuffle), "0"}}),
     [](RunOptions&) {}},
    {"options win over the shuffle settings, which are then not read",
     {"-Zunstable-options", "--shuffle-seed=3"},
     gate_and({{std::string(kEnvShuffleSeed), "bogus"}}),
     [](RunOptions& o) { o.shuffle_seed = 3; }},
    {"the shuffle settings are ignored with the gate closed",
     {},
     {{std::string(kEnvShuffle), "1"}, {std::string(kEnvShuffleSeed), "bogus"}},
     [](RunOptions&) {}},

    // Time reporting and its settings.
    {"--report-time with the default bounds",
     {"-Zunstable-options", "--report-time"},
     kGateOpen,
     [](RunOptions& o) { o.timing = TimingOptions{}; }},
    {"--ensure-time, and equal bounds are accepted",
     {"-Zunstable-options", "--ensure-time"},
     gate_and({{std::string(kEnvTimeUnit), "100,100"},
               {std::string(kEnvTimeIntegration), "+0,+5"},
               {std::string(kEnvTimeDoctest), "1,18446744073709551615"}}),
     [](RunOptions& o) {
       // The optional must hold a record before the arrows below may write through it.
       // --ensure-time alone is enough to create one, without --report-time.
       o.timing = TimingOptions{};
       o.timing->ensure_time = true;
       o.timing->unit = {milliseconds(100), milliseconds(100)};
       o.timing->integration = {milliseconds(0), milliseconds(5)};
       // Beyond what the clock can hold the bound saturates instead of wrapping negative.
       o.timing->doc = {milliseconds(1), milliseconds::max()};
     }},
    {"time settings are not read without a time option",
     {},
     {{std::string(kEnvTimeUnit), "bogus"}},
     [](RunOptions&) {}},
};

// Each row runs against its own environment. The row's function edits a default record into the
// expected one, and the parser's result is then compared with it as a whole, so adding a row needs
// no change here.
TEST(ParseAccepts, CommandLinesAndSettings) {
  for (const auto& row : kAccepted) {
    SCOPED_TRACE(row.name);
    // The function from lookup() keeps a pointer to this object, so the environment has to be a
    // named local that lives through the parse.
    FakeEnv env(row.settings);
    const auto result = parse_options(command(row.args), env.lookup());
    RunOptions expected;
    row.expect(expected);
    const auto* got = std::get_if<RunOptions>(&result);
    // A failed assertion returns from the test, so later rows are not tried and the null pointer
    // is not dereferenced below.
    ASSERT_NE(got, nullptr) << "not accepted; variant index " << result.index();
    EXPECT_EQ(*got, expected);
  }
}

// Settings are read once, at parse time, and only those that the command line leaves open.
struct SettingsRead {
  const char* name;
  std::vector<std::string> args;
  Settings settings;
  // Both a missing name and an extra one fail the row. The type matches the one FakeEnv::read()
  // returns, comparator included, so the two sets can be compared directly.
  std::set<std::string, std::less<>> read;
};

const std::string kNoCapture(kEnvNoCapture);
const std::string kGate(kEnvAllowUnstable);
const std::string kNoColor(kEnvNoColor);

// The gate setting is looked up only once -Z is given: the first row has it present and still
// expects no read of it. The -Z rows other than the help one also fix capture and colour on the
// command line, which keeps those two settings out of their expected sets.
const SettingsRead kSettingsRead[] = {
    {"no arguments: the no-capture and no-colour settings", {}, kGateOpen, {kNoCapture, kNoColor}},
    {"a capture flag leaves the no-capture setting unread", {"--nocapture"}, {}, {kNoColor}},
    {"a colour choice leaves the no-colour setting unread",
     {"--nocapture", "--color=always"},
     {},
     {}},
    {"an open gate reads the shuffle settings",
     {"-Zunstable-options", "--no-capture", "--color=never"},
     kGateOpen,
     {kGate, std::string(kEnvShuffle), std::string(kEnvShuffleSeed)}},
    {"shuffle options leave the shuffle settings unread",
     {"-Zunstable-options", "--no-capture", "--color=never", "--shuffle", "--shuffle-seed=1"},
     kGateOpen,
     {kGate}},
    {"a time option reads the three time settings",
     {"-Zunstable-options", "--no-capture", "--color=never", "--shuffle", "--shuffle-seed=1",
      "--report-time"},
     kGateOpen,
     {kGate, std::string(kEnvTimeUnit), std::string(kEnvTimeIntegration),
      std::string(kEnvTimeDoctest)}},
    {"help reads nothing", {"-h", "-Zunstable-options", "--report-time"}, kGateOpen, {}},
};

TEST(ParseAccepts, ReadsOnlyTheSettingsItNeeds) {
  for (const auto& row : kSettingsRead) {
    SCOPED_TRACE(row.name);
    FakeEnv env(row.settings);
    (void)parse_options(command(row.args), env.lookup());
    // Names are recorded on lookup whether or not they are found, so settings absent from the row,
    // such as the shuffle ones, still show up here.
    EXPECT_EQ(env.read(), row.read);
  }
}

// Help is decided after the scan of names but before values, the gate or conflicts between options
// are checked. -h with --test-threads 0 thus shows help, whereas -h with an unknown option is an
// error.
TEST(ParseAccepts, HelpWinsOverEveryValueAndSetting) {
  const std::vector<std::vector<std::string>> helps = {
      {"-h"},
      {"--help"},
      {"--h"},
      {"-qh"},
      {"-h", "--test-threads", "0"},
      {"-h", "-Z", "bogus"},
      {"--format", "json", "--color", "bogus", "--help", "--include-ignored", "--ignored"},
  };
  for (const auto& args : helps) {
    SCOPED_TRACE(::testing::PrintToString(args));
    // With no settings at all the gate is closed, so the row with -Z bogus and the one with
    // --format json would be refused if help did not come first.
    FakeEnv env;
    // The same vector goes to the parser and to usage_text, so both work from the same program
    // path and the texts can be compared in full.
    const auto full = command(args);
    const auto result = parse_options(full, env.lookup());
    const auto* help = std::get_if<HelpShown>(&result);
    ASSERT_NE(help, nullptr) << "variant index " << result.index();
    EXPECT_EQ(help->usage, usage_text(full));
  }
}

}  // namespace
}  // namespace torvel
