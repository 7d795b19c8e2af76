/*
 * Drives the pretty writer through the calls a run or a listing makes and compares the exact text
 * it sends to a sink. A run goes from run_start through check_start and the results to run_finish,
 * which prints the closing sections and the summary; a listing has its own start, discovered and
 * finish calls. The outcome counts build up in the RunState passed along with each reported
 * result, so one state must serve the whole run. Tests of a single line call just the one method
 * they need on a fresh writer.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "runner/report/writers.hpp"
#include "tests/report/report_fixture.hpp"

namespace torvel {
namespace {

using namespace std::chrono_literals;
using testing::kAlign;
using testing::kApplies;
using testing::kPassSummary;
using testing::kRunRel;
using testing::outcome;
using testing::report;
using Kind = CheckOutcome::Kind;

// The defaults give a plain run with several workers, no timing and no output shown for passes.
// The multithreaded flag decides when the name is written: with the result if true, at check_start
// if false.
std::unique_ptr<ReportFormatter> pretty(ConsoleOutput out, bool multithreaded = true,
                                        std::optional<TimingOptions> timing = std::nullopt,
                                        OutputFlags flags = {}) {
  return make_pretty_writer(WriterConfig{std::move(out), multithreaded, timing, 0, flags});
}
// As --show-output makes it.
std::unique_ptr<ReportFormatter> pretty_showing_output(ConsoleOutput out) {
  return pretty(std::move(out), true, std::nullopt, {.display_output = true});
}

// The duration is set, if only to zero, so the summary ends with "finished in 0.00s". Tests that
// start from a plain RunState expect a summary without that ending.
RunState finished_state() {
  RunState state;
  state.total = 3;
  state.run_duration = 0ns;
  return state;
}

// Shared by the runs with one and with several workers, since the finished text must be the same
// for both even though it is written in different steps.
constexpr std::string_view kThreeLines =
    "\nrunning 3 tests\n"
    "test tests::applies_vardenix_fields ... ok\n"
    "test tests::run_relocation_is_image_relative ... ok\n"
    "test tests::section_alignment_uses_absolute_image_address ... ok\n";

TEST(PrettyWriter, PassingRunWritesEachLineWholeWhenItsResultArrives) {
  testing::Sink sink;
  auto w = pretty(sink.out());
  RunState state = finished_state();
  ASSERT_TRUE(w->run_start(3, std::nullopt));
  for (const auto& c : {kApplies, kRunRel, kAlign}) {
    ASSERT_TRUE(w->check_start(c));
  }
  // Three checks have started and nothing is shown for them yet. With several workers a prefix
  // written here could be cut off by another check's line.
  EXPECT_EQ(sink.text(), "\nrunning 3 tests\n");
  for (const auto& c : {kApplies, kRunRel, kAlign}) {
    ASSERT_TRUE(report(*w, state, c, outcome(Kind::Ok)));
  }
  auto ok = w->run_finish(state);
  ASSERT_TRUE(ok);
  // The outer value tells whether the call worked and the inner one whether the run passed. A bare
  // ASSERT_TRUE on run_finish, as in other tests here, checks only the first and holds for a
  // failed run too.
  EXPECT_TRUE(*ok);
  EXPECT_EQ(sink.text(), std::string(kThreeLines) + std::string(kPassSummary));
}

TEST(PrettyWriter, OneWorkerShowsThePrefixWhileTheCheckRuns) {
  testing::Sink sink;
  auto w = pretty(sink.out(), /*multithreaded=*/false);
  RunState state = finished_state();
  ASSERT_TRUE(w->run_start(3, std::nullopt));
  for (const auto& c : {kApplies, kRunRel, kAlign}) {
    ASSERT_TRUE(w->check_start(c));
    // The text after the last newline is the line still open. The prefix must reach the sink
    // before the result is known, and the result then completes the same line.
    EXPECT_EQ(sink.text().substr(sink.text().rfind('\n') + 1),
              "test " + std::string(c.name) + " ... ");
    ASSERT_TRUE(report(*w, state, c, outcome(Kind::Ok)));
  }
  ASSERT_TRUE(w->run_finish(state));
  EXPECT_EQ(sink.text(), std::string(kThreeLines) + std::string(kPassSummary));
}

// The first "successes:" heading is for captured output and the second for the names. No check
// here printed anything, so the first stays empty but is still written.
TEST(PrettyWriter, ShowOutputListsSuccessesEvenWithoutOutput) {
  testing::Sink sink;
  auto w = pretty_showing_output(sink.out());
  RunState state = finished_state();
  ASSERT_TRUE(w->run_start(3, std::nullopt));
  for (const auto& c : {kApplies, kRunRel, kAlign}) {
    ASSERT_TRUE(report(*w, state, c, outcome(Kind::Ok)));
  }
  ASSERT_TRUE(w->run_finish(state));
  EXPECT_EQ(sink.text(), std::string(kThreeLines) +
                             "\nsuccesses:\n"
                             "\nsuccesses:\n"
                             "    tests::applies_vardenix_fields\n"
                             "    tests::run_relocation_is_image_relative\n"
                             "    tests::section_alignment_uses_absolute_image_address\n" +
                             std::string(kPassSummary));

  // With no checks at all both headings remain, with nothing under either. The filtered-out count
  // is set by hand, as no call to the writer supplies it.
  testing::Sink empty_sink;
  auto empty = pretty_showing_output(empty_sink.out());
  RunState none;
  none.filtered_out = 3;
  ASSERT_TRUE(empty->run_start(0, std::nullopt));
  ASSERT_TRUE(empty->run_finish(none));
  EXPECT_EQ(empty_sink.text(),
            "\nrunning 0 tests\n\nsuccesses:\n\nsuccesses:\n"
            "\ntest result: ok. 0 passed; 0 failed; 0 ignored; 0 measured; 3 filtered out\n\n");
}

TEST(PrettyWriter, FailedCheckShowsItsOutputAndFailsTheRun) {
  testing::Sink sink;
  auto w = pretty(sink.out());
  RunState state = finished_state();
  ASSERT_TRUE(w->run_start(3, std::nullopt));
  // Only the failed check gets an output block. The writer adds one newline after the captured
  // text, so output that already ends in a newline is followed by a blank line.
  ASSERT_TRUE(report(*w, state, kApplies, outcome(Kind::Failed), "L1\nL2\n"));
  ASSERT_TRUE(report(*w, state, kRunRel, outcome(Kind::Ok)));
  ASSERT_TRUE(report(*w, state, kAlign, outcome(Kind::Ok)));
  auto ok = w->run_finish(state);
  ASSERT_TRUE(ok);
  // A single failure turns the inner value false, while the call itself still succeeds.
  EXPECT_FALSE(*ok);
  EXPECT_EQ(sink.text(),
            "\nrunning 3 tests\n"
            "test tests::applies_vardenix_fields ... FAILED\n"
            "test tests::run_relocation_is_image_relative ... ok\n"
            "test tests::section_alignment_uses_absolute_image_address ... ok\n"
            "\nfailures:\n"
            "\n---- tests::applies_vardenix_fields stdout ----\nL1\nL2\n\n"
            "\nfailures:\n"
            "    tests::applies_vardenix_fields\n"
            "\ntest result: FAILED. 2 passed; 1 failed; 0 ignored; 0 measured; 0 filtered out; "
            "finished in 0.00s\n\n");
}

// Output blocks stand in the order the results came in, b before B, but the names below are
// sorted. By byte, "B" (0x42) comes before "a" (0x61), and "a::x" before "ab" because ':' (0x3A)
// is less than 'b' (0x62).
TEST(PrettyWriter, SectionsKeepReportOrderForOutputAndSortNamesByByte) {
  static constexpr CheckDescriptor b = check("b", nullptr);
  static constexpr CheckDescriptor upper_b = check("B", nullptr);
  static constexpr CheckDescriptor a = check("a", nullptr);
  static constexpr CheckDescriptor ab = check("ab", nullptr);
  static constexpr CheckDescriptor a_x = check("a::x", nullptr);
  testing::Sink sink;
  auto w = pretty_showing_output(sink.out());
  RunState state;
  // This output lacks a final newline. The one the writer adds keeps the next block's heading on a
  // line of its own.
  ASSERT_TRUE(report(*w, state, b, outcome(Kind::Ok), "from b"));
  ASSERT_TRUE(report(*w, state, ab, outcome(Kind::Ok)));
  // The byte 0xFF can't occur in UTF-8, so it is expected back as EF BF BD, the encoding of the
  // replacement character U+FFFD.
  ASSERT_TRUE(report(*w, state, upper_b, outcome(Kind::Ok), "bad \xFF byte\n"));
  ASSERT_TRUE(report(*w, state, a, outcome(Kind::Ok)));
  ASSERT_TRUE(report(*w, state, a_x, outcome(Kind::Ok)));
  // Marks where the result lines end, so that the comparison below covers only what run_finish
  // adds.
  const std::string before = sink.text();
  ASSERT_TRUE(w->run_finish(state));
  EXPECT_EQ(sink.text().substr(before.size()),
            "\nsuccesses:\n"
            "\n---- b stdout ----\nfrom b\n"
            "---- B stdout ----\nbad \xEF\xBF\xBD byte\n\n"
            "\nsuccesses:\n"
            "    B\n    a\n    a::x\n    ab\n    b\n"
            "\ntest result: ok. 5 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out\n\n");
}

TEST(PrettyWriter, FailureSectionsByKind) {
  testing::Sink sink;
  auto w = pretty(sink.out());
  RunState state;
  // The time-limit failure is reported first, yet its section comes after the ordinary failures,
  // so the order of sections depends on the kind and not on arrival.
  ASSERT_TRUE(report(*w, state, kApplies, outcome(Kind::TimeLimitExceeded), "slow\n"));
  ASSERT_TRUE(report(*w, state, kRunRel, outcome(Kind::FailedWithMessage, "wrong message"), "x\n"));
  const std::string before = sink.text();
  // The message of the second failure is absent from its result line. It shows up only as the note
  // after the output in the closing section.
  EXPECT_EQ(before,
            "test tests::applies_vardenix_fields ... FAILED (time limit exceeded)\n"
            "test tests::run_relocation_is_image_relative ... FAILED\n");
  ASSERT_TRUE(w->run_finish(state));
  // The two kinds have separate output blocks and name lists, but the summary counts them together
  // as 2 failed.
  EXPECT_EQ(sink.text().substr(before.size()),
            "\nfailures:\n"
            "\n---- tests::run_relocation_is_image_relative stdout ----\nx\nnote: wrong message\n"
            "\nfailures:\n    tests::run_relocation_is_image_relative\n"
            "\nfailures (time limit exceeded):\n"
            "\n---- tests::applies_vardenix_fields stdout ----\nslow\n\n"
            "\nfailures (time limit exceeded):\n    tests::applies_vardenix_fields\n"
            "\ntest result: FAILED. 0 passed; 2 failed; 0 ignored; 0 measured; 0 filtered out\n\n");

  // Only time-limit failures: no empty "failures" section.
  testing::Sink only_sink;
  // A fresh writer and state are needed here, since the first pair already holds an ordinary
  // failure.
  auto only = pretty(only_sink.out());
  RunState timed_out;
  ASSERT_TRUE(report(*only, timed_out, kAlign, outcome(Kind::TimeLimitExceeded)));
  ASSERT_TRUE(only->run_finish(timed_out));
  // The search text ends in a colon and newline straight after the word, so the time-limit heading
  // can't match it.
  EXPECT_EQ(only_sink.text().find("\nfailures:\n"), std::string::npos);
  EXPECT_NE(only_sink.text().find("\nfailures (time limit exceeded):\n"), std::string::npos);
}

// Only a count of one takes the singular. The seed in the last row is the largest 64-bit unsigned
// value, which would print as -1 if it were treated as signed.
TEST(PrettyWriter, RunStartLine) {
  const struct {
    std::size_t count;
    std::optional<std::uint64_t> seed;
    const char* out;
  } cases[] = {
      {0, std::nullopt, "\nrunning 0 tests\n"},
      {1, std::nullopt, "\nrunning 1 test\n"},
      {3, std::nullopt, "\nrunning 3 tests\n"},
      {3, 18446744073709551615ULL, "\nrunning 3 tests (shuffle seed: 18446744073709551615)\n"},
  };
  for (const auto& c : cases) {
    testing::Sink sink;
    ASSERT_TRUE(pretty(sink.out())->run_start(c.count, c.seed));
    EXPECT_EQ(sink.text(), c.out);
  }
}

// An ignored check shows no mode even if it also expects a panic, and the expected panic message,
// "boom" here, is left out of the prefix.
TEST(PrettyWriter, ModeWordsInThePrefix) {
  const struct {
    CheckDescriptor check;
    const char* out;
  } cases[] = {
      {check("t::a", nullptr), "test t::a ... "},
      {check("t::a", nullptr).expect_panic(), "test t::a - should panic ... "},
      {check("t::a", nullptr).expect_panic("boom"), "test t::a - should panic ... "},
      {check("t::a", nullptr).expect_panic().ignored(), "test t::a ... "},
      {[] {
         // With both flags set, "compile fail" wins over the plain "compile" that no_run gives
         // alone in the next row, so compile_fail has to be looked at first.
         CheckDescriptor d = check("t::a", nullptr);
         d.compile_fail = d.no_run = true;
         return d;
       }(),
       "test t::a - compile fail ... "},
      {[] {
         CheckDescriptor d = check("t::a", nullptr);
         d.no_run = true;
         return d;
       }(),
       "test t::a - compile ... "},
  };
  for (const auto& c : cases) {
    testing::Sink sink;
    // One worker is chosen so that check_start writes the prefix at once, which leaves it alone in
    // the sink.
    ASSERT_TRUE(pretty(sink.out(), false)->check_start(c.check));
    EXPECT_EQ(sink.text(), c.out);
  }
}

// The marker style puts short tags where colour codes would go: <2> opens the colour of a pass,
// <1> that of a failure, <3> that of an ignored check, and <0> ends each. The tags enclose the
// whole phrase, including the reason for ignoring.
TEST(PrettyWriter, ResultWordsAndTheirColours) {
  const struct {
    CheckDescriptor check;
    Kind kind;
    const char* out;
  } cases[] = {
      {kApplies, Kind::Ok, "<2>ok<0>"},
      {kApplies, Kind::Failed, "<1>FAILED<0>"},
      {kApplies, Kind::FailedWithMessage, "<1>FAILED<0>"},
      {kApplies, Kind::TimeLimitExceeded, "<1>FAILED (time limit exceeded)<0>"},
      {kApplies.ignored(), Kind::Ignored, "<3>ignored<0>"},
      {kApplies.ignored("needs a board"), Kind::Ignored, "<3>ignored, needs a board<0>"},
  };
  for (const auto& c : cases) {
    testing::Sink sink;
    auto w = pretty(ConsoleOutput::terminal(sink.fd(), testing::marker_style()), false);
    // With one worker the result call assumes the prefix is already out, so just the word and a
    // newline are expected. The outcome carries only the kind, and the ignore reason is read from
    // the descriptor.
    ASSERT_TRUE(w->check_result(c.check, outcome(c.kind), std::nullopt, ""));
    EXPECT_EQ(sink.text(), std::string(c.out) + "\n") << c.out;
  }
}

// A bound belongs to the slower side: 50ms exactly is already coloured for a unit check. The real
// duration is compared, not the printed one, so 49999us and 50ms both read 0.050s but only the
// second has a colour. In the same way 99999us prints as 0.100s and still has the first colour,
// not the second.
TEST(PrettyWriter, TimeSuffixColourFollowsTheBoundsOfTheKind) {
  TimingOptions timing;  // unit 50/100 ms, integration and documentation 500/1000 ms
  const struct {
    CheckKind kind;
    Duration d;
    const char* suffix;
  } cases[] = {
      {CheckKind::Unit, 49999us, " <0.050s>"},
      {CheckKind::Unit, 50ms, "<3> <0.050s><0>"},
      {CheckKind::Unit, 99999us, "<3> <0.100s><0>"},
      {CheckKind::Unit, 100ms, "<1> <0.100s><0>"},
      {CheckKind::Integration, 499ms, " <0.499s>"},
      {CheckKind::Integration, 500ms, "<3> <0.500s><0>"},
      {CheckKind::Documentation, 1000ms, "<1> <1.000s><0>"},
      {CheckKind::Unknown, 59s, " <59.000s>"},
      {CheckKind::Unknown, 60s, "<3> <60.000s><0>"},
      {CheckKind::Unknown, 120s, "<1> <120.000s><0>"},
  };
  for (const auto& c : cases) {
    testing::Sink sink;
    auto w = pretty(ConsoleOutput::terminal(sink.fd(), testing::marker_style()), false, timing);
    // The leading space of the suffix lies inside the colour tags, and the suffix has a pair of
    // its own apart from the one around "ok".
    ASSERT_TRUE(w->check_result(kApplies.of_kind(c.kind), outcome(Kind::Ok), c.d, ""));
    EXPECT_EQ(sink.text(), std::string("<2>ok<0>") + c.suffix + "\n") << c.suffix;
  }

  testing::Sink sink;
  auto w = pretty(sink.out(), true, timing);
  ASSERT_TRUE(w->check_result(kApplies, outcome(Kind::Ok), 1200us, ""));
  // Timing is switched on for this writer, but a result without a duration still gets no suffix.
  ASSERT_TRUE(w->check_result(kRunRel, outcome(Kind::Ok), std::nullopt, ""));
  EXPECT_EQ(sink.text(),
            "test tests::applies_vardenix_fields ... ok <0.001s>\n"
            "test tests::run_relocation_is_image_relative ... ok\n");
}

// The same kind of result that is wrapped in tags on a terminal must come out as bare text here,
// both in its word and in its time suffix.
TEST(PrettyWriter, PlainFormSendsNoControlSequences) {
  testing::Sink sink;
  auto w = pretty(sink.out(), true, TimingOptions{});
  RunState state;
  // The captured output is empty, so the check has no block under the first "failures:" heading
  // and is named only in the list.
  ASSERT_TRUE(report(*w, state, kApplies, outcome(Kind::Failed), "", 200ms));
  ASSERT_TRUE(w->run_finish(state));
  EXPECT_EQ(sink.text(),
            "test tests::applies_vardenix_fields ... FAILED <0.200s>\n"
            "\nfailures:\n\nfailures:\n    tests::applies_vardenix_fields\n"
            "\ntest result: FAILED. 0 passed; 1 failed; 0 ignored; 0 measured; 0 filtered out\n\n");
}

TEST(PrettyWriter, LongRunningLine) {
  testing::Sink sink;
  // The notice is a complete line with its own newline, and it needs no earlier call to run_start
  // or check_start.
  ASSERT_TRUE(pretty(sink.out())->check_timeout(kAlign));
  EXPECT_EQ(sink.text(),
            "test tests::section_alignment_uses_absolute_image_address has been running for "
            "over 60 seconds\n");
}

// The start call adds no text, so the listing begins with the first name. One worker is set here,
// yet no open prefix appears, as the listing doesn't go through check_start.
TEST(PrettyWriter, Listing) {
  testing::Sink sink;
  auto w = pretty(sink.out(), false);
  ASSERT_TRUE(w->discovery_start());
  DiscoveryState found;
  for (const auto& c : {kApplies, kRunRel, kAlign}) {
    ASSERT_TRUE(w->check_discovered(c, "test"));
    // The caller keeps the count. The footer is printed from this state and not from the number of
    // names the writer has seen.
    ++found.tests;
  }
  ASSERT_TRUE(w->discovery_finish(found));
  EXPECT_EQ(sink.text(),
            "tests::applies_vardenix_fields: test\n"
            "tests::run_relocation_is_image_relative: test\n"
            "tests::section_alignment_uses_absolute_image_address: test\n"
            "\n3 tests, 0 benchmarks\n");

  // The blank line before the footer separates it from the names, so it is dropped when both
  // counts are zero. Each count picks its own singular or plural.
  const struct {
    std::size_t tests, benchmarks;
    const char* out;
  } footers[] = {
      {0, 0, "0 tests, 0 benchmarks\n"},
      {1, 0, "\n1 test, 0 benchmarks\n"},
      {0, 1, "\n0 tests, 1 benchmark\n"},
      {2, 2, "\n2 tests, 2 benchmarks\n"},
  };
  for (const auto& f : footers) {
    testing::Sink footer_sink;
    DiscoveryState state;
    state.tests = f.tests;
    state.benchmarks = f.benchmarks;
    // No names are sent first, which shows that the blank line depends on the counts in the state
    // alone.
    ASSERT_TRUE(pretty(footer_sink.out())->discovery_finish(state));
    EXPECT_EQ(footer_sink.text(), f.out);
  }
}

}  // namespace
}  // namespace torvel
