// Command lines and settings that stop the run, and the exact text that says why.
#include <gtest/gtest.h>

#include <vector>

#include "tests/options/fake_env.hpp"

namespace torvel {
namespace {

using testing::FakeEnv;
using testing::kGateOpen;
using testing::Settings;

std::vector<std::string> command(std::vector<std::string> args) {
  args.insert(args.begin(), "selfcheck");
  return args;
}

// With the gate closed, -Z itself is refused with kGateError. Rows about the time and seed
// settings therefore need the gate value next to their own.
Settings gate_and(Settings more) {
  more.insert(kGateOpen.begin(), kGateOpen.end());
  return more;
}

// Both tables use this row, and the table decides which kind of result is expected: ParseError for
// kErrors, FatalSetting for kFatal. The message is compared in full, so a changed word or space in
// the parser fails here.
struct Rejected {
  std::vector<std::string> args;
  Settings settings;
  std::string message;
};

// Covers a wrong character, spaces included, and also a sign with no digits: + alone gives this
// reason, not the one for empty text.
const std::string kInvalid = "invalid digit found in string";
const std::string kEmpty = "cannot parse integer from empty string";
const std::string kTooLarge = "number too large to fit in target type";

// Used for text that is not a number in range. Zero does parse, with or without a plus sign, and
// gets a message of its own that does not pass through here.
std::string threads_error(const std::string& reason) {
  return "argument for --test-threads must be a number > 0 (error: " + reason + ")";
}
// The name is written without dashes, and what is flag, option or format. For shuffle-seed and
// option the text begins: the "shuffle-seed" option is only accepted when. For json the word is
// format, because the value is gated and not --format itself.
std::string gated(const std::string& name, const std::string& what) {
  return "the \"" + name + "\" " + what +
         " is only accepted when -Z unstable-options is given (which needs "
         "TORVEL_ALLOW_UNSTABLE set)";
}
// This is the answer to -Z given while the setting is absent. It is a different case from gated(),
// where -Z is missing and the setting may well be present.
const std::string kGateError = "the option `Z` is only accepted when TORVEL_ALLOW_UNSTABLE is set";

// Rows with two faults fix which one is reported. Together they give an order: scan errors,
// repeated options, the gate, gated flags, the clash of --ignored with --include-ignored, then
// values, with both --test-threads and --color ahead of --format. For example, --format xml with
// --test-threads 0 reports the thread count although it is typed second. Moving a check in the
// parser changes which message wins.
const Rejected kErrors[] = {
    // Names: exact, case-sensitive, typed spelling in the message.
    {{"--bogus"}, {}, "Unrecognized option: 'bogus'"},
    {{"--bogus=3"}, {}, "Unrecognized option: 'bogus'"},
    {{"--lis"}, {}, "Unrecognized option: 'lis'"},
    {{"--LIST"}, {}, "Unrecognized option: 'LIST'"},
    {{"--x"}, {}, "Unrecognized option: 'x'"},
    {{"--=v"}, {}, "Unrecognized option: ''"},
    {{"-x"}, {}, "Unrecognized option: 'x'"},
    {{"-qxh"}, {}, "Unrecognized option: 'x'"},
    {{"-H"}, {}, "Unrecognized option: 'H'"},
    {{"-q\xc3\xa9"}, {}, "Unrecognized option: '\xc3\xa9'"},
    // A line break typed into a name must not split the error line.
    {{"--a\nb"}, {}, "Unrecognized option: 'a\\nb'"},
    {{"--list=yes"}, {}, "Option 'list' does not take an argument"},
    {{"--h="}, {}, "Option 'h' does not take an argument"},
    {{"--logfile"}, {}, "Argument to option 'logfile' missing"},
    {{"-Z"}, {}, "Argument to option 'Z' missing"},
    {{"-qZ"}, {}, "Argument to option 'Z' missing"},
    {{"--Z"}, {}, "Argument to option 'Z' missing"},
    // The scan reports what it meets first, before any repetition and before help.
    {{"-h", "--bogus"}, {}, "Unrecognized option: 'bogus'"},
    {{"-h", "-h", "--list=1", "--bogus"}, {}, "Option 'list' does not take an argument"},

    // Repetitions: short and long forms count together, reported in table order.
    {{"-h", "-h"}, {}, "Option 'help' given more than once"},
    {{"-q", "--quiet"}, {}, "Option 'quiet' given more than once"},
    {{"-hqh"}, {}, "Option 'help' given more than once"},
    {{"-Z", "a", "--Z=b"}, {}, "Option 'Z' given more than once"},
    {{"--test-threads=1", "--test-threads=1"}, {}, "Option 'test-threads' given more than once"},
    {{"--nocapture", "--nocapture"}, {}, "Option 'nocapture' given more than once"},
    {{"--nocapture", "--nocapture", "--ignored", "--ignored", "--list", "--list"},
     {},
     "Option 'ignored' given more than once"},

    // Integer values and their three reasons.
    {{"--test-threads", "--list"}, {}, threads_error(kInvalid)},
    {{"--test-threads", "0"}, {}, "argument for --test-threads must not be 0"},
    {{"--test-threads", "+0"}, {}, "argument for --test-threads must not be 0"},
    {{"--test-threads="}, {}, threads_error(kEmpty)},
    {{"--test-threads", "+"}, {}, threads_error(kInvalid)},
    {{"--test-threads", "-1"}, {}, threads_error(kInvalid)},
    {{"--test-threads", "-"}, {}, threads_error(kInvalid)},
    {{"--test-threads", " 4"}, {}, threads_error(kInvalid)},
    {{"--test-threads", "4 "}, {}, threads_error(kInvalid)},
    {{"--test-threads", "++4"}, {}, threads_error(kInvalid)},
    {{"--test-threads", "18446744073709551616"}, {}, threads_error(kTooLarge)},
    {{"--test-threads", "100000000000000000000"}, {}, threads_error(kTooLarge)},
    // Digits are read from the left: whichever fault comes first is the reason.
    {{"--test-threads", "99999999999999999999x"}, {}, threads_error(kTooLarge)},
    {{"--test-threads", "9x9999999999999999999999"}, {}, threads_error(kInvalid)},

    // Choices.
    {{"--color", "Always"}, {}, "argument for --color must be auto, always, or never (was Always)"},
    {{"--color="}, {}, "argument for --color must be auto, always, or never (was )"},
    {{"--color", "a\r\n"}, {}, "argument for --color must be auto, always, or never (was a\\r\\n)"},
    {{"--format", "xml"},
     {},
     "argument for --format must be pretty, terse, json or junit (was xml)"},
    {{"--format", "JSON"},
     kGateOpen,
     "argument for --format must be pretty, terse, json or junit (was JSON)"},
    {{"--include-ignored", "--ignored"},
     {},
     "the options --include-ignored and --ignored are mutually exclusive"},

    // The order of the checks after the scan.
    {{"--format", "xml", "--test-threads", "0"}, {}, "argument for --test-threads must not be 0"},
    {{"--color", "x", "--format", "xml"},
     {},
     "argument for --color must be auto, always, or never (was x)"},
    {{"--test-threads", "0", "--ignored", "--include-ignored"},
     {},
     "the options --include-ignored and --ignored are mutually exclusive"},
    {{"--ignored", "--include-ignored", "--shuffle"}, {}, gated("shuffle", "flag")},
    {{"--shuffle-seed", "x", "--shuffle"}, {}, gated("shuffle", "flag")},
    {{"--shuffle", "--fail-fast"}, {}, gated("fail-fast", "flag")},
    {{"--ensure-time", "--report-time", "--exclude-should-panic", "--force-run-in-process"},
     {},
     gated("force-run-in-process", "flag")},
    {{"--ensure-time", "--report-time"}, {}, gated("report-time", "flag")},
    {{"--fail-fast", "-Z", "unstable-options"}, {}, kGateError},

    // The gate.
    {{"-Zunstable-options"}, {}, kGateError},
    {{"-Z", "bogus"}, {}, kGateError},
    {{"-Z", "bogus"}, kGateOpen, "Unrecognized option to `Z`"},
    {{"-Z", ""}, kGateOpen, "Unrecognized option to `Z`"},
    {{"-Z", "unstable-options "}, kGateOpen, "Unrecognized option to `Z`"},

    // Gated options with the gate closed, even when its setting is present.
    {{"--force-run-in-process"}, kGateOpen, gated("force-run-in-process", "flag")},
    {{"--exclude-should-panic"}, {}, gated("exclude-should-panic", "flag")},
    {{"--fail-fast"}, {}, gated("fail-fast", "flag")},
    {{"--report-time"}, {}, gated("report-time", "flag")},
    {{"--ensure-time"}, {}, gated("ensure-time", "flag")},
    {{"--shuffle"}, {}, gated("shuffle", "flag")},
    {{"--shuffle-seed", "1"}, {}, gated("shuffle-seed", "option")},
    {{"--format", "json"}, kGateOpen, gated("json", "format")},
    {{"--format=junit", "-q"}, {}, gated("junit", "format")},

    // The shuffle seed given on the command line.
    {{"-Zunstable-options", "--shuffle-seed", "18446744073709551616"},
     kGateOpen,
     "argument for --shuffle-seed must be a number (error: " + kTooLarge + ")"},
    {{"-Zunstable-options", "--shuffle-seed="},
     kGateOpen,
     "argument for --shuffle-seed must be a number (error: " + kEmpty + ")"},
    {{"-Zunstable-options", "--shuffle-seed", "0x10"},
     kGateOpen,
     "argument for --shuffle-seed must be a number (error: " + kInvalid + ")"},
};

TEST(ParseRejects, WithTheFirstErrorLine) {
  for (const auto& row : kErrors) {
    // Rows have no name, so the printed arguments identify them. The two rows with -Z bogus print
    // alike and differ only by the gate setting; their expected messages tell them apart.
    SCOPED_TRACE(::testing::PrintToString(row.args));
    FakeEnv env(row.settings);
    const auto result = parse_options(command(row.args), env.lookup());
    const auto* error = std::get_if<ParseError>(&result);
    ASSERT_NE(error, nullptr) << "variant index " << result.index();
    EXPECT_EQ(error->message, row.message);
  }
}

const std::string kUnit(kEnvTimeUnit);
const std::string kIntegration(kEnvTimeIntegration);
const std::string kDoc(kEnvTimeDoctest);

// The value is the whole setting as given. When it is empty the message ends right after "but got"
// and its trailing space, which the comparison requires.
std::string no_comma(const std::string& name, const std::string& value) {
  return "Duration variable " + name + " expected to have 2 numbers separated by comma, but got " +
         value;
}
// The text is only the part that failed, not the whole setting. The split is at the first comma
// and the left part is reported first: a,b names a, while 100,2,3 accepts 100 and names 2,3.
std::string not_number(const std::string& name, const std::string& text) {
  return "Duration value in variable " + name + " is expected to be a number, but got " + text;
}
// The bounds are compared once both numbers have parsed, and the message carries no variable name:
// 200,100 for unit and 2,1 for doc give the same text.
const std::string kWarnAboveCritical =
    "Test execution warn time should be less or equal to the critical time";

// Time settings are read only with a time option, and --report-time itself needs -Z, so both
// arguments are required here for a malformed bound to be noticed.
const std::vector<std::string> kReportTime = {"-Zunstable-options", "--report-time"};

// In the last rows the seed setting is read even with --shuffle on the command line, since it is
// --shuffle-seed that makes it unneeded. An empty seed is malformed rather than unset, and it is
// reported ahead of --test-threads=0, so these settings are resolved before that command-line
// value.
const Rejected kFatal[] = {
    {kReportTime, gate_and({{kUnit, "100"}}), no_comma(kUnit, "100")},
    {kReportTime, gate_and({{kUnit, ""}}), no_comma(kUnit, "")},
    {kReportTime, gate_and({{kUnit, "200,100"}}), kWarnAboveCritical},
    {kReportTime, gate_and({{kUnit, " 100,200"}}), not_number(kUnit, " 100")},
    {kReportTime, gate_and({{kUnit, "a,b"}}), not_number(kUnit, "a")},
    {kReportTime, gate_and({{kUnit, "100,"}}), not_number(kUnit, "")},
    {kReportTime, gate_and({{kUnit, "100,2,3"}}), not_number(kUnit, "2,3")},
    {kReportTime, gate_and({{kUnit, "1,18446744073709551616"}}),
     not_number(kUnit, "18446744073709551616")},
    // The settings are checked unit, integration, doc, whichever the checks need.
    {kReportTime, gate_and({{kIntegration, "5"}, {kDoc, "x"}}), no_comma(kIntegration, "5")},
    {kReportTime, gate_and({{kUnit, "1,2"}, {kDoc, "2,1"}}), kWarnAboveCritical},
    {{"-Zunstable-options", "--ensure-time"}, gate_and({{kDoc, "x,1"}}), not_number(kDoc, "x")},
    // Timing is built before the shuffle options and before the command-line values.
    {{"-Zunstable-options", "--report-time", "--shuffle-seed=x", "--test-threads=0"},
     gate_and({{kUnit, "1"}}),
     no_comma(kUnit, "1")},

    {{"-Zunstable-options"},
     gate_and({{std::string(kEnvShuffleSeed), "abc"}}),
     "TORVEL_TEST_SHUFFLE_SEED is `abc`, should be a number."},
    {{"-Zunstable-options", "--shuffle"},
     gate_and({{std::string(kEnvShuffleSeed), "18446744073709551616"}}),
     "TORVEL_TEST_SHUFFLE_SEED is `18446744073709551616`, should be a number."},
    {{"-Zunstable-options", "--test-threads=0"},
     gate_and({{std::string(kEnvShuffleSeed), ""}}),
     "TORVEL_TEST_SHUFFLE_SEED is ``, should be a number."},
};

// In each row the gate is open and -Z has its valid value, so the parse gets past the gate and
// reaches the settings.
TEST(ParseRejects, MalformedSettingsAreFatal) {
  for (const auto& row : kFatal) {
    // Many rows share kReportTime, so the arguments alone would not identify one; the settings are
    // printed too.
    SCOPED_TRACE(::testing::PrintToString(row.args) + " " + ::testing::PrintToString(row.settings));
    FakeEnv env(row.settings);
    const auto result = parse_options(command(row.args), env.lookup());
    // The kind of result matters as much as the text: 18446744073709551616 as a seed is a
    // FatalSetting when it comes from the environment and a ParseError when it comes from
    // --shuffle-seed.
    const auto* fatal = std::get_if<FatalSetting>(&result);
    ASSERT_NE(fatal, nullptr) << "variant index " << result.index();
    EXPECT_EQ(fatal->message, row.message);
  }
}

}  // namespace
}  // namespace torvel
