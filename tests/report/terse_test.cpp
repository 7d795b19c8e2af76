/*
 * Drives the terse writer through the calls of a run or a listing and compares all the text it
 * wrote with the expected text, byte for byte. The `report` helper gets both the writer and the
 * RunState, and the counts in the final summary come from that state, so a result has to go
 * through the helper before run_finish. The total in a progress mark such as 1/3 comes from
 * run_start instead.
 */
#include <gtest/gtest.h>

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

std::unique_ptr<ReportFormatter> terse(ConsoleOutput out) {
  return make_terse_writer(WriterConfig{std::move(out), true, TimingOptions{}, 0, {}});
}

TEST(TerseWriter, PassingRunShowsOneCharacterPerCheck) {
  testing::Sink sink;
  auto w = terse(sink.out());
  RunState state;
  // A duration that is set, even to zero, gives the summary its "finished in 0.00s"; the tests
  // below that finish a run without one expect the line to stop after "filtered out".
  state.run_duration = 0ns;
  ASSERT_TRUE(w->run_start(3, std::nullopt));
  for (const auto& c : {kApplies, kRunRel, kAlign}) {
    // Announcing a check is expected to write nothing, and the 2 s passed with its result do not
    // show either: the expected text has just a dot per check.
    ASSERT_TRUE(w->check_start(c));
    ASSERT_TRUE(report(*w, state, c, outcome(Kind::Ok), "", 2s));
  }
  auto ok = w->run_finish(state);
  ASSERT_TRUE(ok);
  EXPECT_TRUE(*ok);
  EXPECT_EQ(sink.text(), "\nrunning 3 tests\n..." + std::string(kPassSummary));
}

TEST(TerseWriter, FailureLineClosesTheLineOfCharacters) {
  testing::Sink sink;
  auto w = terse(ConsoleOutput::terminal(sink.fd(), testing::marker_style()));
  RunState state;
  state.run_duration = 0ns;
  ASSERT_TRUE(w->run_start(3, std::nullopt));
  ASSERT_TRUE(report(*w, state, kRunRel, outcome(Kind::Ok)));
  // One dot is waiting on the line, so the failure first ends that line with " 1/3", the count of
  // results before it, and then takes a whole line. The ignored check after it starts a new line.
  ASSERT_TRUE(report(*w, state, kApplies, outcome(Kind::Failed), "L1\n"));
  ASSERT_TRUE(report(*w, state, kAlign, outcome(Kind::Ignored)));
  auto ok = w->run_finish(state);
  ASSERT_TRUE(ok);
  // run_finish gives two answers: the outer one says that the writing worked, the inner one
  // whether the run passed.
  EXPECT_FALSE(*ok);
  EXPECT_EQ(sink.text(),
            "\nrunning 3 tests\n"
            "<2>.<0> 1/3\n"
            "tests::applies_vardenix_fields --- <1>FAILED<0>\n"
            "<3>i<0>"
            "\nfailures:\n"
            "\n---- tests::applies_vardenix_fields stdout ----\nL1\n\n"
            "\nfailures:\n    tests::applies_vardenix_fields\n"
            "\ntest result: <1>FAILED<0>. 1 passed; 1 failed; 1 ignored; 0 measured; 0 filtered "
            "out; finished in 0.00s\n\n");
}

TEST(TerseWriter, ProgressLineAfterEightySevenCharacters) {
  testing::Sink sink;
  auto w = terse(sink.out());
  RunState state;
  ASSERT_TRUE(w->run_start(200, std::nullopt));
  for (int i = 0; i < 87; ++i) {
    ASSERT_TRUE(report(*w, state, kApplies, outcome(Kind::Ok)));
  }
  // A failure right after a progress line needs no second one.
  ASSERT_TRUE(report(*w, state, kRunRel, outcome(Kind::Failed)));
  // 88 results overflow a line of 87 characters by one. The failure took no character but does
  // count, so the mark reads 87 + 1 + 87 = 175, and the last "i" stands alone because the run is
  // not finished here.
  for (int i = 0; i < 88; ++i) {
    ASSERT_TRUE(report(*w, state, kApplies, outcome(Kind::Ignored)));
  }
  EXPECT_EQ(sink.text(), "\nrunning 200 tests\n" + std::string(87, '.') + " 87/200\n" +
                             "tests::run_relocation_is_image_relative --- FAILED\n" +
                             std::string(87, 'i') + " 175/200\ni");
}

TEST(TerseWriter, TimeLimitFailuresAreCountedButNotListed) {
  testing::Sink sink;
  auto w = terse(sink.out());
  RunState state;
  // With no character waiting, the failure line comes without a progress mark. The outcome adds 1
  // to the failed count, yet both failure sections stay empty and "slow" is not shown.
  ASSERT_TRUE(report(*w, state, kApplies, outcome(Kind::TimeLimitExceeded), "slow\n"));
  ASSERT_TRUE(w->run_finish(state));
  EXPECT_EQ(sink.text(),
            "tests::applies_vardenix_fields --- FAILED\n"
            "\nfailures:\n\nfailures:\n"
            "\ntest result: FAILED. 0 passed; 1 failed; 0 ignored; 0 measured; 0 filtered out\n\n");
}

TEST(TerseWriter, SoleIgnoredCheckNamesItsReason) {
  const CheckDescriptor board = kApplies.ignored("needs a board");
  // The reason is expected only if run_start announced a single check and that check has a reason.
  // The second case reports one result out of two announced, so the announced total decides, not
  // the number of results.
  const struct {
    std::size_t total;
    CheckDescriptor check;
    const char* tail;
  } cases[] = {
      {1, board, "test: tests::applies_vardenix_fields, ignore_message: needs a board\n\n"},
      {2, board, ""},
      {1, kApplies.ignored(), ""},
  };
  for (const auto& c : cases) {
    testing::Sink sink;
    auto w = terse(sink.out());
    RunState state;
    ASSERT_TRUE(w->run_start(c.total, std::nullopt));
    ASSERT_TRUE(report(*w, state, c.check, outcome(Kind::Ignored)));
    ASSERT_TRUE(w->run_finish(state));
    const std::string expected =
        std::string(c.total == 1 ? "\nrunning 1 test\n" : "\nrunning 2 tests\n") +
        "i\ntest result: ok. 0 passed; 0 failed; 1 ignored; 0 measured; 0 filtered out\n\n" +
        c.tail;
    EXPECT_EQ(sink.text(), expected) << c.total;
  }
}

TEST(TerseWriter, ListingHasNoFooter) {
  testing::Sink sink;
  auto w = terse(sink.out());
  ASSERT_TRUE(w->discovery_start());
  ASSERT_TRUE(w->check_discovered(kApplies, "test"));
  DiscoveryState found;
  found.tests = 1;
  // Even with one test counted, finishing the listing adds no text after its last line.
  ASSERT_TRUE(w->discovery_finish(found));
  EXPECT_EQ(sink.text(), "tests::applies_vardenix_fields: test\n");
}

}  // namespace
}  // namespace torvel
