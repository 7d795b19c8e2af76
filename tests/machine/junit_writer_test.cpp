/*
 * Feeds the JUnit writer run events by hand and compares the whole XML text that reaches a sink.
 * Unlike the JSON stream, the report can't be written as results arrive, because its head holds
 * the counts: the writer puts out the declaration at run_start, keeps the results, and writes the
 * rest at run_finish. Texts are therefore read after run_finish, and the counts come from the
 * RunState, which `report` updates and which tests calling check_result themselves fill in by
 * hand. An XML parser and the JUnit reader then confirm many of the same reports. The tests with a
 * JunitDetail cover the fuller form.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <initializer_list>
#include <string>

#include "runner/report/writers.hpp"
#include "tests/machine/consumers.hpp"
#include "tests/machine/machine_fixture.hpp"

namespace torvel {
namespace {

using Kind = CheckOutcome::Kind;
using std::chrono::microseconds;
using testing::kAlign;
using testing::kApplies;
using testing::kRunRel;
using testing::outcome;
using testing::report;
using testing::Sink;

// No line feed follows the declaration; in the plain form the report's one line feed is the last
// byte of kTail.
constexpr std::string_view kDeclaration = R"(<?xml version="1.0" encoding="UTF-8"?>)";
constexpr std::string_view kTail = "<system-out/><system-err/></testsuite></testsuites>\n";

// The report is one line; tests spell it as its pieces.
std::string joined(std::initializer_list<std::string_view> pieces) {
  // The pieces are views, so they need to live only until the call returns the joined copy;
  // temporaries in the braces are fine.
  std::string all;
  for (std::string_view p : pieces) all.append(p);
  return all;
}

// The arguments follow the order of the attributes: failures, tests, skipped. suite_head(4, 6, 1)
// means 4 failures among 6 tests, 1 of them skipped.
std::string suite_head(std::size_t failures, std::size_t tests, std::size_t skipped) {
  return joined({kDeclaration, "<testsuites>",
                 R"(<testsuite name="test" package="test" id="0" errors="0" failures=")"}) +
         std::to_string(failures) + "\" tests=\"" + std::to_string(tests) + "\" skipped=\"" +
         std::to_string(skipped) + "\" >";
}

TEST(JunitWriter, PassingRunOfTheThreeChecks) {
  Sink sink;
  auto w = make_junit_writer(sink.out());
  RunState state;
  state.total = 3;
  // The shuffle seed 7 is passed to show that it leaves no trace: the text right after is the bare
  // declaration, and the final report has no seed either.
  ASSERT_TRUE(w->run_start(3, 7));
  EXPECT_EQ(sink.text(), kDeclaration);  // no line feed yet, and nothing else
  for (const CheckDescriptor& c : {kApplies, kRunRel, kAlign}) {
    ASSERT_TRUE(w->check_start(c));
    // Slow-check notices have no place in a JUnit report, so this call must succeed and write
    // nothing.
    ASSERT_TRUE(w->check_timeout(c));
    ASSERT_TRUE(report(*w, state, c, outcome(Kind::Ok)));
  }
  // Three results are in, yet nothing more has been written, since the suite's counts are not
  // settled before run_finish.
  EXPECT_EQ(sink.text(), kDeclaration);
  // The duration is set, but the plain report has no suite time; only the detailed form writes it.
  state.run_duration = microseconds(1822);
  const auto success = w->run_finish(state);
  ASSERT_TRUE(success);
  EXPECT_TRUE(*success);

  const std::string xml = sink.text();
  EXPECT_EQ(
      xml,
      suite_head(0, 3, 0) +
          joined({
              R"(<testcase classname="tests" name="applies_vardenix_fields" time="0"/>)",
              R"(<testcase classname="tests" name="run_relocation_is_image_relative" time="0"/>)",
              R"(<testcase classname="tests" name="section_alignment_uses_absolute_image_address" time="0"/>)",
              kTail,
          }));
  EXPECT_TRUE(testing::xml_well_formed(xml));
  // The macro can skip the rest of the test, so it stands after the exact comparison and the XML
  // check, which need no npm package.
  TORVEL_NEED_JUNIT_READER();
  EXPECT_EQ(testing::junit_reading(xml),
            "suite \"test\" tests=3 failures=0 errors=0 skipped=0\n"
            "case \"tests\" \"applies_vardenix_fields\" time=0\n"
            "case \"tests\" \"run_relocation_is_image_relative\" time=0\n"
            "case \"tests\" \"section_alignment_uses_absolute_image_address\" time=0\n");
}

TEST(JunitWriter, FailingRunWithEveryOutcome) {
  Sink sink;
  auto w = make_junit_writer(sink.out());
  RunState state;
  state.total = 6;
  // An ignored check raises the skipped count but gets no testcase in the plain form, so its
  // message appears nowhere in the expected text.
  const CheckDescriptor board = check("tests::board", nullptr).ignored("needs a board");
  const CheckDescriptor quiet = check("tests::quiet", nullptr);
  ASSERT_TRUE(w->run_start(6, std::nullopt));
  // The output holds the two sequences that must be split across CDATA sections, "]]>" and "<?",
  // and starts with a line feed, which gives an empty section at the front.
  ASSERT_TRUE(report(*w, state, kApplies, outcome(Kind::Failed),
                     "\nthread 'x' (7) panicked at a.cpp:1:2:\nleft ]]> right <?\n"));
  ASSERT_TRUE(
      report(*w, state, kRunRel, outcome(Kind::FailedWithMessage, "a & b < c > \"d\"\nnext line")));
  // A check over its time limit is reported by type and time alone, and its output is left out.
  // 1200 microseconds become 0.0012.
  ASSERT_TRUE(report(*w, state, kAlign, outcome(Kind::TimeLimitExceeded), "not written\n",
                     microseconds(1200)));
  ASSERT_TRUE(report(*w, state, board, outcome(Kind::Ignored)));
  ASSERT_TRUE(report(*w, state, quiet, outcome(Kind::Ok), "hidden without show-output\n",
                     microseconds(500'000)));
  // The same check is reported a second time and must get a second testcase; results are not
  // merged by name. With no output there is no system-out element.
  ASSERT_TRUE(report(*w, state, kApplies, outcome(Kind::Failed)));
  const auto success = w->run_finish(state);
  ASSERT_TRUE(success);
  EXPECT_FALSE(*success);

  const std::string xml = sink.text();
  EXPECT_EQ(
      xml,
      suite_head(4, 6, 1) +
          joined({
              R"(<testcase classname="tests" name="applies_vardenix_fields" time="0">)",
              R"(<failure type="assert"/><system-out><![CDATA[]]>&#xA;<![CDATA[thread 'x' (7) panicked at a.cpp:1:2:]]>&#xA;<![CDATA[left ]]]]><![CDATA[> right <]]><![CDATA[?]]>&#xA;<![CDATA[]]></system-out></testcase>)",
              R"(<testcase classname="tests" name="run_relocation_is_image_relative" time="0">)",
              R"(<failure message="a &amp; b &lt; c &gt; &quot;d&quot;&#xA;next line" type="assert"/></testcase>)",
              R"(<testcase classname="tests" name="section_alignment_uses_absolute_image_address" time="0.0012">)",
              R"(<failure type="timeout"/></testcase>)",
              R"(<testcase classname="tests" name="quiet" time="0.5"/>)",
              R"(<testcase classname="tests" name="applies_vardenix_fields" time="0"><failure type="assert"/></testcase>)",
              kTail,
          }));
  EXPECT_TRUE(testing::xml_well_formed(xml));
  TORVEL_NEED_JUNIT_READER();
  EXPECT_EQ(testing::junit_reading(xml),
            "suite \"test\" tests=6 failures=4 errors=0 skipped=1\n"
            "case \"tests\" \"applies_vardenix_fields\" time=0 failure type=\"assert\" "
            "out=\"\\nthread 'x' (7) panicked at a.cpp:1:2:\\nleft ]]> right <?\\n\"\n"
            "case \"tests\" \"run_relocation_is_image_relative\" time=0 failure type=\"assert\" "
            "message=\"a & b < c > \\\"d\\\"\\nnext line\"\n"
            "case \"tests\" \"section_alignment_uses_absolute_image_address\" time=0.0012 "
            "failure type=\"timeout\"\n"
            "case \"tests\" \"quiet\" time=0.5\n"
            "case \"tests\" \"applies_vardenix_fields\" time=0 failure type=\"assert\"\n");
}

TEST(JunitWriter, ShowOutputAddsThePassingChecksOutput) {
  Sink sink;
  auto w = make_junit_writer(sink.out(), {.display_output = true});
  RunState state;
  state.total = 2;
  ASSERT_TRUE(w->run_start(2, std::nullopt));
  ASSERT_TRUE(report(*w, state, kApplies, outcome(Kind::Ok), "one\ntwo\n"));
  // display_output is on here as well, but a check that printed nothing gets a plain element
  // without an empty system-out.
  ASSERT_TRUE(report(*w, state, kRunRel, outcome(Kind::Ok)));
  ASSERT_TRUE(w->run_finish(state));

  const std::string xml = sink.text();
  EXPECT_EQ(
      xml,
      suite_head(0, 2, 0) +
          joined({
              R"(<testcase classname="tests" name="applies_vardenix_fields" time="0">)",
              R"(<system-out><![CDATA[one]]>&#xA;<![CDATA[two]]>&#xA;<![CDATA[]]></system-out></testcase>)",
              R"(<testcase classname="tests" name="run_relocation_is_image_relative" time="0"/>)",
              kTail,
          }));
  EXPECT_TRUE(testing::xml_well_formed(xml));
  TORVEL_NEED_JUNIT_READER();
  EXPECT_EQ(testing::junit_reading(xml),
            "suite \"test\" tests=2 failures=0 errors=0 skipped=0\n"
            "case \"tests\" \"applies_vardenix_fields\" time=0 out=\"one\\ntwo\\n\"\n"
            "case \"tests\" \"run_relocation_is_image_relative\" time=0\n");
}

// Benchmark mode without plain checks: every check is ignored and none gets an element.
TEST(JunitWriter, AllIgnoredGivesSkippedCountsOnly) {
  Sink sink;
  auto w = make_junit_writer(sink.out());
  RunState state;
  state.total = 3;
  ASSERT_TRUE(w->run_start(3, std::nullopt));
  for (const CheckDescriptor& c : {kApplies, kRunRel, kAlign}) {
    ASSERT_TRUE(report(*w, state, c, outcome(Kind::Ignored)));
  }
  const auto success = w->run_finish(state);
  ASSERT_TRUE(success);
  // Ignored checks do not count against a run, so one in which nothing ran still succeeds.
  EXPECT_TRUE(*success);
  EXPECT_EQ(sink.text(), suite_head(0, 3, 3) + std::string(kTail));
}

TEST(JunitWriter, ClassAndCaseNamesByKind) {
  using K = CheckKind;
  // A unit name is split at its last "::", with separators matched from the left without overlap:
  // "a::b::c" gives "a::b" and "c", and ":::" gives an empty class and ":". A documentation name
  // is trimmed and split at its first " - ", so "a - b - c" gives "a" and "b - c". Without a
  // separator the class is "crate" or "documentation".
  const struct {
    std::string_view name;
    CheckKind kind;
    std::string_view attributes;
  } cases[] = {
      {"tests::applies_vardenix_fields", K::Unit,
       R"(classname="tests" name="applies_vardenix_fields")"},
      {"alone", K::Unit, R"(classname="crate" name="alone")"},
      {"a::b::c", K::Unit, R"(classname="a::b" name="c")"},
      {"a::", K::Unit, R"(classname="a" name="")"},
      {":::", K::Unit, R"(classname="" name=":")"},
      {"suite::cross_module", K::Integration,
       R"(classname="integration" name="suite::cross_module")"},
      {" src/lib.cpp - align (line 12) ", K::Documentation,
       R"x(classname="src/lib.cpp" name="align (line 12)")x"},
      {"no separator", K::Documentation, R"(classname="documentation" name="no separator")"},
      {"a - b - c", K::Documentation, R"(classname="a" name="b - c")"},
      {"x::y", K::Unknown, R"(classname="unknown" name="x::y")"},
      {"t::<a&\"b\">", K::Unit, R"(classname="t" name="&lt;a&amp;&quot;b&quot;&gt;")"},
  };
  for (const auto& c : cases) {
    Sink sink;
    auto w = make_junit_writer(sink.out());
    RunState state;
    state.total = 1;
    // run_start is left out because only the testcase element is looked for, not the whole report.
    ASSERT_TRUE(report(*w, state, check(c.name, nullptr).of_kind(c.kind), outcome(Kind::Ok)));
    ASSERT_TRUE(w->run_finish(state));
    const std::string xml = sink.text();
    // The search text runs from the element's name to its closing slash, so an extra attribute or
    // a child element would make it fail.
    const std::string want = "<testcase " + std::string(c.attributes) + " time=\"0\"/>";
    EXPECT_NE(xml.find(want), std::string::npos) << c.name << "\n" << xml;
  }
}

// XML cannot carry most control characters at all, so they arrive as U+FFFD; so do invalid
// UTF-8 sequences. Output without such characters is untouched (see the runs above).
TEST(JunitWriter, CharactersXmlCannotCarryArriveAsReplacements) {
  Sink sink;
  auto w = make_junit_writer(sink.out());
  RunState state;
  state.total = 1;
  ASSERT_TRUE(w->run_start(1, std::nullopt));
  // The explicit length of 20 is needed because the text holds a zero byte, at which a string
  // built from the bare literal would end. Change it together with the literal.
  ASSERT_TRUE(
      report(*w, state, kApplies, outcome(Kind::FailedWithMessage, "esc \x1b[1m\x01"),
             std::string("\x1b[31mred\x1b[0m\xFF\x00\ttab\r\n", 20) + testing::every_byte()));
  ASSERT_TRUE(w->run_finish(state));

  const std::string xml = sink.text();
  // Only the control byte is replaced. The printable rest of the terminal sequence, "[1m", stays
  // in the message.
  EXPECT_NE(xml.find(R"(<failure message="esc )"
                     "\xEF\xBF\xBD[1m\xEF\xBF\xBD"
                     R"(" type="assert"/>)"),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find("<system-out><![CDATA[\xEF\xBF\xBD[31mred\xEF\xBF\xBD[0m\xEF\xBF\xBD"),
            std::string::npos)
      << xml;
  EXPECT_TRUE(testing::xml_well_formed(xml));
  // The output contains line feeds, yet the first raw one in the report is its last byte: those in
  // the output are written as character references.
  EXPECT_EQ(xml.find('\n'), xml.size() - 1);
  TORVEL_NEED_JUNIT_READER();
  EXPECT_NE(testing::junit_reading(xml).find("message=\"esc \xEF\xBF\xBD[1m\xEF\xBF\xBD\""),
            std::string::npos);
}

// The writer keeps its own copy of each output: the caller's buffer is gone by run_finish.
TEST(JunitWriter, KeepsItsOwnCopyOfEachResult) {
  Sink sink;
  auto w = make_junit_writer(sink.out());
  RunState state;
  state.total = 1;
  {
    std::string name = "tests::transient";
    std::string output = "kept\n";
    const CheckDescriptor d = check(name, nullptr);
    // check_result is called directly, so nothing updates the state, and the failure has to be
    // counted by hand on the next line.
    ASSERT_TRUE(w->check_result(d, outcome(Kind::Failed), std::nullopt, output));
    ++state.failed;
    // Assigning the same length would normally reuse the buffer, so a writer that had kept a view
    // of the name would now show x's. Both strings are also destroyed at the end of the block,
    // before run_finish.
    name.assign(name.size(), 'x');
    output.assign(64, 'y');
  }
  ASSERT_TRUE(w->run_finish(state));
  EXPECT_NE(sink.text().find(R"(<testcase classname="tests" name="transient" time="0">)"
                             R"(<failure type="assert"/><system-out><![CDATA[kept]]>&#xA;)"),
            std::string::npos)
      << sink.text();
}

// The run hands each output over and the writer keeps that one, and writes a large one in pieces
// that make up the whole report.
TEST(JunitWriter, TakesTheRunsOutputAndWritesItWhole) {
  Sink sink;
  auto w = make_junit_writer(sink.out());
  RunState state;
  state.total = 1;
  state.failed = 1;
  std::string output;
  std::string want;
  // The size is tested before each line is added, so the loop stops once the output has reached 3
  // MiB (3 << 20 is 3,145,728 bytes). The expected XML is built alongside, line by line.
  for (int i = 0; output.size() < (std::size_t{3} << 20); ++i) {
    const std::string line = "line " + std::to_string(i);
    output.append(line).push_back('\n');
    want.append("<![CDATA[").append(line).append("]]>&#xA;");
  }
  // The output ends in a line feed, after which the writer opens one more section that stays
  // empty.
  want.append("<![CDATA[]]>");
  const CheckDescriptor d = check("tests::loud", nullptr);
  ASSERT_TRUE(w->run_start(1, std::nullopt));
  // The output is moved in, so this string must not be read afterwards; the comparison uses
  // `want`.
  ASSERT_TRUE(w->check_result(d, outcome(Kind::Failed), std::nullopt, std::move(output)));
  ASSERT_TRUE(w->run_finish(state));
  // A plain comparison inside EXPECT_TRUE keeps a failure from printing megabytes of both texts,
  // as EXPECT_EQ would.
  EXPECT_TRUE(
      sink.text() ==
      joined({suite_head(1, 1, 0),
              R"(<testcase classname="tests" name="loud" time="0"><failure type="assert"/>)",
              "<system-out>", want, "</system-out></testcase>", kTail}))
      << "the report differs from the whole output";
}

// TORVEL_JUNIT_DETAIL: what CI pages read, only when asked for.

JunitDetail fixed_detail(std::string name, std::size_t id = 0) {
  using namespace std::chrono;
  JunitDetail d;
  d.suite_name = std::move(name);
  d.suite_id = id;
  // A fixed clock makes the timestamp predictable: this instant is written as 2026-11-01T09:30:05.
  d.now = [] { return sys_days{2026y / November / 1} + 9h + 30min + 5s; };
  return d;
}

TEST(JunitDetail, SettingNamesTheSuite) {
  const auto shardless = std::nullopt;
  // Detail is off both when the setting is absent and when it is "0". An empty value is different
  // and turns it on, as the loop below shows.
  EXPECT_FALSE(junit_detail_setting(std::nullopt, "build/my-checks", shardless));
  EXPECT_FALSE(junit_detail_setting("0", "build/my-checks", shardless));
  // The suite takes the last component of the program's path, so "/a/build/my-checks" gives
  // "my-checks".
  for (const char* named_after_program : {"", "1"}) {
    const auto d = junit_detail_setting(named_after_program, "/a/build/my-checks", shardless);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->suite_name, "my-checks");
    EXPECT_EQ(d->suite_id, 0U);
  }
  EXPECT_EQ(junit_detail_setting("1", "my-checks", shardless)->suite_name, "my-checks");
  // A value other than "", "0" and "1" is itself the suite's name, spaces included, and the
  // program's path is ignored.
  EXPECT_EQ(junit_detail_setting("linker checks", "x", shardless)->suite_name, "linker checks");
  // The pair is the shard and the number of shards. Both go into the name, and the shard becomes
  // the id, so reports from different shards can be told apart.
  const auto sharded = junit_detail_setting("1", "build/my-checks", std::pair{2U, 4U});
  ASSERT_TRUE(sharded);
  EXPECT_EQ(sharded->suite_name, "my-checks (shard 2 of 4)");
  EXPECT_EQ(sharded->suite_id, 2U);
}

TEST(JunitDetail, NamesTheSuiteAndGivesEachFailureItsTextAndEachIgnoredCheckACase) {
  Sink sink;
  auto w = make_junit_writer(sink.out(), {}, fixed_detail("my-checks"));
  RunState state;
  state.total = 7;
  // The detailed form gives ignored checks a testcase too, with the reason as the message, or
  // "ignored" when none was given, as for the next check.
  const CheckDescriptor board = check("tests::board", nullptr).ignored("needs a board");
  const CheckDescriptor later = check("tests::later", nullptr).ignored();
  const CheckDescriptor quiet = check("tests::quiet", nullptr);
  ASSERT_TRUE(w->run_start(7, std::nullopt));
  // The line "before" precedes the failure report. It must stay in system-out but not enter the
  // failure text, which starts at the "thread" line. The message is the line after that one.
  ASSERT_TRUE(
      report(*w, state, kApplies, outcome(Kind::Failed),
             "before\n\nthread 'tests::applies_vardenix_fields' (7) panicked at a.cpp:1:2:\n"
             "assertion `left == right` failed\n  left: 1\n right: 2 & <3>\n"));
  // Of a message with several lines the attribute gets only the first, while the element's text
  // holds all of it.
  ASSERT_TRUE(report(*w, state, kRunRel, outcome(Kind::FailedWithMessage, "a & \"b\"\nnext line")));
  ASSERT_TRUE(report(*w, state, kAlign, outcome(Kind::TimeLimitExceeded), "not written\n",
                     microseconds(1200)));
  ASSERT_TRUE(report(*w, state, board, outcome(Kind::Ignored)));
  ASSERT_TRUE(report(*w, state, later, outcome(Kind::Ignored)));
  ASSERT_TRUE(report(*w, state, quiet, outcome(Kind::Ok), "hidden\n", microseconds(500'000)));
  // Run with --nocapture: nothing of the failure was captured.
  ASSERT_TRUE(report(*w, state, quiet, outcome(Kind::Failed)));
  // 1822 microseconds appear as 0.001822 on both the testsuites and the testsuite element.
  state.run_duration = microseconds(1822);
  const auto success = w->run_finish(state);
  ASSERT_TRUE(success);
  EXPECT_FALSE(*success);

  // The failure report, escaped, its line feeds kept.
  constexpr std::string_view kFailureText =
      "thread 'tests::applies_vardenix_fields' (7) panicked at a.cpp:1:2:\n"
      "assertion `left == right` failed\n  left: 1\n right: 2 &amp; &lt;3&gt;\n";
  const std::string xml = sink.text();
  // The file and line attributes come from the check's source position. Checks made here without
  // one, such as tests::board, have neither attribute. The failure with no output gets the message
  // "failed" and no text.
  EXPECT_EQ(
      xml,
      joined({
          kDeclaration,
          R"(<testsuites name="my-checks" errors="0" failures="4" tests="7" skipped="2" time="0.001822">)",
          R"(<testsuite name="my-checks" package="my-checks" id="0" errors="0" failures="4" tests="7" skipped="2" time="0.001822" timestamp="2026-11-01T09:30:05">)",
          R"(<testcase classname="tests" name="applies_vardenix_fields" time="0" file="crates/torvel-elf/src/lib.cpp" line="640">)",
          R"(<failure message="assertion `left == right` failed" type="assert">)",
          kFailureText,
          R"(</failure><system-out><![CDATA[before]]>&#xA;&#xA;<![CDATA[thread 'tests::applies_vardenix_fields' (7) panicked at a.cpp:1:2:]]>&#xA;<![CDATA[assertion `left == right` failed]]>&#xA;<![CDATA[  left: 1]]>&#xA;<![CDATA[ right: 2 & <3>]]>&#xA;<![CDATA[]]></system-out></testcase>)",
          R"(<testcase classname="tests" name="run_relocation_is_image_relative" time="0" file="crates/torvel-elf/src/lib.cpp" line="654">)",
          R"(<failure message="a &amp; &quot;b&quot;" type="assert">a &amp; &quot;b&quot;)",
          "\nnext line</failure></testcase>",
          R"(<testcase classname="tests" name="section_alignment_uses_absolute_image_address" time="0.0012" file="crates/torvel-elf/src/lib.cpp" line="662">)",
          R"(<failure message="time limit exceeded" type="timeout">time limit exceeded</failure></testcase>)",
          R"(<testcase classname="tests" name="board" time="0"><skipped message="needs a board"/></testcase>)",
          R"(<testcase classname="tests" name="later" time="0"><skipped message="ignored"/></testcase>)",
          R"(<testcase classname="tests" name="quiet" time="0.5"/>)",
          R"(<testcase classname="tests" name="quiet" time="0"><failure message="failed" type="assert"/></testcase>)",
          kTail,
      }));
  EXPECT_TRUE(testing::xml_well_formed(xml));
  TORVEL_NEED_JUNIT_READER();
  // The failure report is read back twice, as text= from the failure element and as out= from the
  // captured output, where "before" is still in front of it.
  EXPECT_EQ(
      testing::junit_reading(xml),
      "root \"my-checks\" tests=7 failures=4 errors=0 skipped=2\n"
      "suite \"my-checks\" tests=7 failures=4 errors=0 skipped=2 id=0 "
      "timestamp=2026-11-01T09:30:05\n"
      "case \"tests\" \"applies_vardenix_fields\" time=0 file=\"crates/torvel-elf/src/lib.cpp\" "
      "line=640 failure type=\"assert\" message=\"assertion `left == right` failed\" "
      "text=\"thread 'tests::applies_vardenix_fields' (7) panicked at a.cpp:1:2:\\n"
      "assertion `left == right` failed\\n  left: 1\\n right: 2 & <3>\\n\" "
      "out=\"before\\n\\nthread 'tests::applies_vardenix_fields' (7) panicked at a.cpp:1:2:\\n"
      "assertion `left == right` failed\\n  left: 1\\n right: 2 & <3>\\n\"\n"
      "case \"tests\" \"run_relocation_is_image_relative\" time=0 "
      "file=\"crates/torvel-elf/src/lib.cpp\" line=654 failure type=\"assert\" "
      "message=\"a & \\\"b\\\"\" text=\"a & \\\"b\\\"\\nnext line\"\n"
      "case \"tests\" \"section_alignment_uses_absolute_image_address\" time=0.0012 "
      "file=\"crates/torvel-elf/src/lib.cpp\" line=662 failure type=\"timeout\" "
      "message=\"time limit exceeded\" text=\"time limit exceeded\"\n"
      "case \"tests\" \"board\" time=0 skipped message=\"needs a board\"\n"
      "case \"tests\" \"later\" time=0 skipped message=\"ignored\"\n"
      "case \"tests\" \"quiet\" time=0.5\n"
      "case \"tests\" \"quiet\" time=0 failure type=\"assert\" message=\"failed\"\n");
}

// A failure without a report of its own in the output (a check that wrote before failing with
// --nocapture off, but whose report went elsewhere) shows its output's first line and the whole.
TEST(JunitDetail, OutputWithoutAFailureReportIsTheFailureText) {
  Sink sink;
  // The name and the id are passed in ready-made, so the shard suffix is treated like any other
  // part of the suite's name.
  auto w = make_junit_writer(sink.out(), {}, fixed_detail("s (shard 1 of 3)", 1));
  RunState state;
  state.total = 1;
  ASSERT_TRUE(w->run_start(1, std::nullopt));
  // No "thread" line marks a failure report, so the whole output is used. Its leading blank lines
  // are dropped from the failure text, and "first" becomes the message, but system-out keeps them.
  // As the output does not end in a line feed, no empty section follows "second".
  ASSERT_TRUE(report(*w, state, kApplies, outcome(Kind::Failed), "\n\nfirst\nsecond"));
  ASSERT_TRUE(w->run_finish(state));
  EXPECT_EQ(
      sink.text(),
      joined({
          kDeclaration,
          R"x(<testsuites name="s (shard 1 of 3)" errors="0" failures="1" tests="1" skipped="0" time="0">)x",
          R"x(<testsuite name="s (shard 1 of 3)" package="s (shard 1 of 3)" id="1" errors="0" failures="1" tests="1" skipped="0" time="0" timestamp="2026-11-01T09:30:05">)x",
          R"(<testcase classname="tests" name="applies_vardenix_fields" time="0" file="crates/torvel-elf/src/lib.cpp" line="640">)",
          "<failure message=\"first\" type=\"assert\">first\nsecond</failure>",
          R"(<system-out><![CDATA[]]>&#xA;&#xA;<![CDATA[first]]>&#xA;<![CDATA[second]]></system-out></testcase>)",
          kTail,
      }));
  EXPECT_TRUE(testing::xml_well_formed(sink.text()));
}

}  // namespace
}  // namespace torvel
