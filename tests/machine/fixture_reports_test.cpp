// The fixture executable's JSON stream and JUnit report: output, failures of every kind, time
// limits and hostile bytes, as a consumer receives them.
#include <gtest/gtest.h>

#include <string>

#include "tests/machine/consumers.hpp"
#include "tests/machine/run_reports.hpp"
#include "tests/support/mask.hpp"
#include "tests/support/source_lines.hpp"

namespace torvel::testing {
namespace {

// The macro has to expand to something a std::string can be built from, since the value is handed
// to run_gated as the program to run.
const std::string kFixture = FIXTURE_PROGRAM;
// One spelling serves two uses: the path is opened to find line numbers, and it is also the exact
// text expected in the reports, so both have to agree.
constexpr std::string_view kFixtureSource = "tests/fixture/fixture.cpp";

// The checks of one run, in registration order: a passing one with output, both ignored ones,
// an expected failure that did not fail, and the two whose output is hostile.
const std::vector<std::string> kMixedRun = {
    "--test-threads=1",          "fixture::prints_then_passes",      "fixture::ignored_",
    "fixture::should_panic_but", "fixture::invalid_utf8_then_fails", "fixture::markup_then_fails"};

// Both vectors are taken by value, so kMixedRun stays unchanged for the next run. The order is
// kept: the format options come first, then the filters.
std::vector<std::string> with(std::vector<std::string> args, std::vector<std::string> more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// The position a failure report gives for the panic call holding `call`: the fixture's line, and
// the column at which the compiler places the call (clang at the callee's name, gcc at its
// opening parenthesis).
std::string panic_position(std::string_view call) {
  // The fixture's source is read while the test runs, so moving code within the fixture doesn't
  // require new line numbers in the expected reports.
  const std::vector<std::string> source = testing::source_lines(kFixtureSource);
  // Reports count lines from 1 while the vector counts from 0, hence n for the report and n - 1
  // for the index.
  for (std::size_t n = 1; n <= source.size(); ++n) {
    const std::string& line = source[n - 1];
    const std::size_t at = line.find(call);
    // The first line that holds the text wins, so `call` needs to be specific enough to occur
    // first at the intended panic.
    if (at == std::string::npos) continue;
#ifdef __clang__
    const std::size_t column = at + 1;
#else
    // The search for the parenthesis starts at the call, so one earlier on the line is not taken.
    // With "torvel::panic(" at offset 2, the parenthesis is at offset 15 and the column is 16,
    // where clang's branch gives 3.
    const std::size_t column = line.find('(', at) + 1;
#endif
    return std::string(kFixtureSource) + ":" + std::to_string(n) + ":" + std::to_string(column);
  }
  // ADD_FAILURE records the failure without returning, which FAIL could not do in a function that
  // returns a string. The empty position then also spoils the comparison that uses it.
  ADD_FAILURE() << "no " << call << " in the fixture";
  return {};
}

// Where the fixture defines the check function `function`, as the "did not panic" note names it:
// the line, and the column of the name after "void ".
std::string definition_position(std::string_view function) {
  // The opening parenthesis in the prefix ends the name, so a function whose longer name starts
  // with `function` does not match. The definition must begin its line, without indentation.
  const std::size_t n = testing::line_starting_with(testing::source_lines(kFixtureSource),
                                                    "void " + std::string(function) + "(");
  if (n == 0) ADD_FAILURE() << "no definition of " << function << " in the fixture";
  // "void " takes five characters, so the name starts at column 6.
  return std::string(kFixtureSource) + ":" + std::to_string(n) + ":6";
}
// The text holds no quote, backslash or markup character, so the JSON and the JUnit expectations
// can both insert it unescaped.
std::string did_not_panic() {
  return "test did not panic as expected at " + definition_position("should_panic_but_returns");
}

// The note belongs to the first check that panics. should_panic_but_returns fails earlier but
// never panics, and kMixedRun's single thread fixes the order, so invalid_utf8_then_fails carries
// the note and markup_then_fails does not.
const std::string kNote =
    "note: run with `TORVEL_BACKTRACE=1` environment variable to display a backtrace";
// What the two hostile checks capture (the invalid bytes decoded), the first failure of the run
// carrying the note line.
std::string invalid_output() {
  // The two invalid bytes are expected as two U+FFFD characters, each written EF BF BD in UTF-8.
  // The thread id differs between runs, so the text is compared with TID in its place, after
  // normalise.
  return "bad \xEF\xBF\xBD\xEF\xBF\xBD bytes\n\nthread 'fixture::invalid_utf8_then_fails' (TID) "
         "panicked at " +
         panic_position("torvel::panic(\"invalid output\")") + ":\ninvalid output\n" + kNote + "\n";
}
std::string markup_output() {
  // The control byte stays as it is here because JSON can carry it escaped; markup_cdata expects a
  // replacement instead. The space after \x01 also ends the hex escape, which would otherwise take
  // in the c of cdata.
  return "quote \" backslash \\ ctrl \x01 cdata ]]> pi <?x\n\nthread 'fixture::markup_then_fails' "
         "(TID) panicked at " +
         panic_position("torvel::panic(\"markup & <escapes>\")") + ":\nmarkup & <escapes>\n";
}

void expect_status(const ProcessResult& r, int status) {
  // These are EXPECT checks, so the caller still goes on to compare the report, which tells more
  // about a failed run than its status does.
  EXPECT_EQ(r.exit_status, status) << describe(r);
  // What the checks print has to arrive inside the report, so even a failing run must leave
  // standard error empty.
  EXPECT_EQ(r.err, "");
}

// The name is inserted without JSON escaping, so this helper suits names free of quotes,
// backslashes and control characters.
std::string started(std::string_view name) {
  return R"({ "type": "test", "event": "started", "name": ")" + std::string(name) + "\" }\n";
}

// Six checks run: one passes, three fail and two are ignored. With the 14 filtered out that makes
// 20 in the fixture, so adding a check there changes this count and the 19 in
// EnsureTimeFailsTheSlowCheck.
TEST(FixtureJson, FailingRunWithOutputMessagesAndHostileBytes) {
  const struct {
    bool show_output;
    std::string passing_result;
  } cases[] = {
      {false, R"({ "type": "test", "name": "fixture::prints_then_passes", "event": "ok" })"},
      {true,
       R"({ "type": "test", "name": "fixture::prints_then_passes", "event": "ok", "stdout": "to stdout\nto stderr\n" })"},
  };
  // The same run is made twice, and only the passing check's line may differ: the failing checks
  // show their output with or without --show-output.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.show_output ? "--show-output" : "without --show-output");
    std::vector<std::string> args = with({"--format", "json"}, kMixedRun);
    if (c.show_output) args.emplace_back("--show-output");
    const ProcessResult r = run_gated(kFixture, args);
    expect_status(r, 101);
    // In the raw strings \n is the two-character JSON escape, while the plain "\n" pieces are the
    // real line feeds that end an event. One test thread puts each check's result directly after
    // its started event, and ignored checks get a started event as well.
    const std::string want =
        R"({ "type": "suite", "event": "started", "test_count": 6 })"
        "\n" +
        started("fixture::prints_then_passes") + c.passing_result + "\n" +
        started("fixture::ignored_with_reason") +
        R"({ "type": "test", "name": "fixture::ignored_with_reason", "event": "ignored", "message": "needs a Vardenix board" })"
        "\n" +
        started("fixture::ignored_plain") +
        R"({ "type": "test", "name": "fixture::ignored_plain", "event": "ignored" })"
        "\n" +
        started("fixture::should_panic_but_returns") +
        R"({ "type": "test", "name": "fixture::should_panic_but_returns", "event": "failed", "message": ")" +
        did_not_panic() + "\" }\n" + started("fixture::invalid_utf8_then_fails") +
        R"({ "type": "test", "name": "fixture::invalid_utf8_then_fails", "event": "failed", "stdout": "bad )"
        "\xEF\xBF\xBD\xEF\xBF\xBD"
        R"( bytes\n\nthread 'fixture::invalid_utf8_then_fails' (TID) panicked at )" +
        panic_position("torvel::panic(\"invalid output\")") + R"(:\ninvalid output\n)" + kNote +
        R"(\n" })"
        "\n" +
        started("fixture::markup_then_fails") +
        R"({ "type": "test", "name": "fixture::markup_then_fails", "event": "failed", "stdout": "quote \" backslash \\ ctrl \u0001 cdata ]]> pi <?x\n\nthread 'fixture::markup_then_fails' (TID) panicked at )" +
        panic_position("torvel::panic(\"markup & <escapes>\")") +
        R"(:\nmarkup & <escapes>\n" })"
        "\n"
        R"({ "type": "suite", "event": "failed", "passed": 1, "failed": 3, "ignored": 2, "measured": 0, "filtered_out": 14, "exec_time": N })"
        "\n";
    EXPECT_EQ(normalise(r.out), want);
    // An ASSERT, because the field readings below make sense only on lines a JSON parser accepts.
    ASSERT_TRUE(json_lines_valid(r.out));
    // The reader gets the captured bytes back, decoded, the control byte included.
    const struct {
      std::string_view name;
      std::string output;
    } outputs[] = {
        {"fixture::invalid_utf8_then_fails", invalid_output()},
        {"fixture::markup_then_fails", markup_output()},
    };
    for (const auto& o : outputs) {
      // The name alone would also match the check's started event, so the filter asks for the
      // failed event too and yields a single string from the whole stream.
      const std::string filter =
          "select(.name == \"" + std::string(o.name) + "\" and .event == \"failed\") | .stdout";
      // normalise runs on the decoded text here, because the thread id is still in the captured
      // output that the parser returns.
      EXPECT_EQ(normalise(json_field(r.out, filter)), o.output) << o.name;
    }
  }
}

// A check that only oversteps the limit fails with a reason and its measured time, and has neither
// "message" nor "stdout".
TEST(FixtureJson, EnsureTimeFailsTheSlowCheck) {
  const ProcessResult r =
      run_gated(kFixture, {"--format", "json", "--ensure-time", "fixture::sleeps_150ms"});
  expect_status(r, 101);
  EXPECT_EQ(
      normalise(r.out),
      R"({ "type": "suite", "event": "started", "test_count": 1 })"
      "\n" +
          started("fixture::sleeps_150ms") +
          R"({ "type": "test", "name": "fixture::sleeps_150ms", "event": "failed", "exec_time": N, "reason": "time limit exceeded" })"
          "\n"
          R"({ "type": "suite", "event": "failed", "passed": 0, "failed": 1, "ignored": 0, "measured": 0, "filtered_out": 19, "exec_time": N })"
          "\n");
  EXPECT_TRUE(json_lines_valid(r.out));
  // However loaded the machine, the check slept for 150 ms.
  const std::string_view took = text_after(r.out, R"("event": "failed", "exec_time": )", ',');
  // If no number can be read, value_or(0) gives 0, which is below 0.15, so the test fails instead
  // of dereferencing an empty result.
  EXPECT_GE(decimal_seconds(took).value_or(0), 0.15) << took;
}

// The two hostile outputs as CDATA: invalid UTF-8 and the control byte become U+FFFD, the
// section terminator and the processing-instruction opener are split, line feeds become &#xA;.
std::string invalid_cdata() {
  // A run of line feeds closes the section, is written as one &#xA; per feed, and opens a new
  // section. The blank line therefore gives two references in a row, and the final feed leaves an
  // empty section at the end.
  return "<![CDATA[bad \xEF\xBF\xBD\xEF\xBF\xBD bytes]]>&#xA;&#xA;<![CDATA[thread "
         "'fixture::invalid_utf8_then_fails' (TID) panicked at " +
         panic_position("torvel::panic(\"invalid output\")") +
         ":]]>&#xA;<![CDATA[invalid output]]>&#xA;<![CDATA[" + kNote + "]]>&#xA;<![CDATA[]]>";
}
std::string markup_cdata() {
  // In "]]>" the first two brackets stay in one section and the ">" starts the next, which gives
  // "]]]]><![CDATA[>". "<?" is divided in the same way between its two characters. A parser joins
  // the sections back into the original text.
  return "<![CDATA[quote \" backslash \\ ctrl \xEF\xBF\xBD cdata ]]]]><![CDATA[> pi "
         "<]]><![CDATA[?x]]>&#xA;&#xA;<![CDATA[thread 'fixture::markup_then_fails' (TID) panicked "
         "at " +
         panic_position("torvel::panic(\"markup & <escapes>\")") +
         ":]]>&#xA;<![CDATA[markup & <escapes>]]>&#xA;<![CDATA[]]>";
}

TEST(FixtureJunit, FailingRunWithOutputMessagesAndHostileBytes) {
  const struct {
    bool show_output;
    std::string passing_case;
    std::string passing_reading;
  } cases[] = {
      {false, R"(<testcase classname="fixture" name="prints_then_passes" time="0"/>)",
       "case \"fixture\" \"prints_then_passes\" time=0\n"},
      {true,
       R"(<testcase classname="fixture" name="prints_then_passes" time="0"><system-out><![CDATA[to stdout]]>&#xA;<![CDATA[to stderr]]>&#xA;<![CDATA[]]></system-out></testcase>)",
       "case \"fixture\" \"prints_then_passes\" time=0 out=\"to stdout\\nto stderr\\n\"\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.show_output ? "--show-output" : "without --show-output");
    std::vector<std::string> args = with({"--format", "junit"}, kMixedRun);
    if (c.show_output) args.emplace_back("--show-output");
    const ProcessResult r = run_gated(kFixture, args);
    expect_status(r, 101);
    EXPECT_EQ(
        normalise(r.out),
        junit_head(3, 6, 2) + c.passing_case +
            R"(<testcase classname="fixture" name="should_panic_but_returns" time="0"><failure message=")" +
            did_not_panic() +
            R"(" type="assert"/></testcase>)"
            R"(<testcase classname="fixture" name="invalid_utf8_then_fails" time="0"><failure type="assert"/><system-out>)" +
            invalid_cdata() +
            R"(</system-out></testcase><testcase classname="fixture" name="markup_then_fails" time="0"><failure type="assert"/><system-out>)" +
            markup_cdata() + "</system-out></testcase>" + std::string(kJunitTail));
    EXPECT_TRUE(xml_well_formed(r.out));
    // Skipping here would leave the test before the --show-output case has been compared, so the
    // loop just moves on and the skip waits until after it.
    if (!have_junit_reader()) continue;
    // The reader joins the split sections again, so "]]>" and "<?" come back whole, while the
    // control byte stays U+FFFD because the replacement cannot be undone.
    EXPECT_EQ(normalise(junit_reading(r.out)),
              "suite \"test\" tests=6 failures=3 errors=0 skipped=2\n" + c.passing_reading +
                  "case \"fixture\" \"should_panic_but_returns\" time=0 failure type=\"assert\" "
                  "message=\"" +
                  did_not_panic() +
                  "\"\n"
                  "case \"fixture\" \"invalid_utf8_then_fails\" time=0 failure type=\"assert\" "
                  "out=\"bad \xEF\xBF\xBD\xEF\xBF\xBD bytes\\n\\nthread "
                  "'fixture::invalid_utf8_then_fails' (TID) panicked at " +
                  panic_position("torvel::panic(\"invalid output\")") + ":\\ninvalid output\\n" +
                  kNote +
                  "\\n\"\n"
                  "case \"fixture\" \"markup_then_fails\" time=0 failure type=\"assert\" "
                  "out=\"quote \\\" backslash \\\\ ctrl \xEF\xBF\xBD cdata ]]> pi <?x\\n\\nthread "
                  "'fixture::markup_then_fails' (TID) panicked at " +
                  panic_position("torvel::panic(\"markup & <escapes>\")") +
                  ":\\nmarkup & <escapes>\\n\"\n");
  }
  TORVEL_NEED_JUNIT_READER();
}

TEST(FixtureJunit, EnsureTimeFailsTheSlowCheckWithoutItsOutput) {
  const ProcessResult r =
      run_gated(kFixture, {"--format", "junit", "--ensure-time", "fixture::sleeps_150ms"});
  expect_status(r, 101);
  EXPECT_EQ(
      normalise_junit_times(r.out),
      junit_head(1, 1, 0) +
          R"(<testcase classname="fixture" name="sleeps_150ms" time="N"><failure type="timeout"/></testcase>)" +
          std::string(kJunitTail));
  EXPECT_TRUE(xml_well_formed(r.out));
  // However loaded the machine, the check slept for 150 ms.
  const std::string_view written = text_after(r.out, " time=\"", '"');
  EXPECT_GE(decimal_seconds(written).value_or(0), 0.15) << written;
  // The skip comes after the checks that need no reader, so those run on machines without the
  // package too.
  TORVEL_NEED_JUNIT_READER();
  const std::string reading = junit_reading(r.out);
  // The same text serves as the expected start of the case line and as the marker after which the
  // time is read.
  constexpr std::string_view kCase = "case \"fixture\" \"sleeps_150ms\" time=";
  EXPECT_TRUE(reading.starts_with("suite \"test\" tests=1 failures=1 errors=0 skipped=0\n" +
                                  std::string(kCase)))
      << reading;
  const std::string_view read = text_after(reading, kCase, ' ');
  EXPECT_GE(decimal_seconds(read).value_or(0), 0.15) << reading;
  // The line ends right after the failure type, which shows that the reader found no output for
  // the case.
  EXPECT_TRUE(reading.ends_with(" failure type=\"timeout\"\n")) << reading;
}

// Each of the three filters picks one check: an integration check keeps its full name, a
// documentation check is split at " - ", and one of unknown kind keeps its full name under
// "unknown".
TEST(FixtureJunit, ClassAndCaseNamesOfEveryKind) {
  const ProcessResult r =
      run_gated(kFixture, {"--format", "junit", "--test-threads", "1",
                           "fixture_integration::", " - align", "fixture::unknown_kind"});
  expect_status(r, 0);
  // Passing checks report time 0, so the output is compared without normalising. The R"x(
  // delimiter is needed where a name ends in a parenthesis followed by a quote, which would close
  // a plain raw string.
  EXPECT_EQ(
      r.out,
      junit_head(0, 3, 0) +
          R"(<testcase classname="integration" name="fixture_integration::passes" time="0"/>)"
          R"x(<testcase classname="crates/torvel-elf/src/lib.cpp" name="align (line 7)" time="0"/>)x"
          R"(<testcase classname="unknown" name="fixture::unknown_kind_passes" time="0"/>)" +
          std::string(kJunitTail));
  EXPECT_TRUE(xml_well_formed(r.out));
}

}  // namespace
}  // namespace torvel::testing
