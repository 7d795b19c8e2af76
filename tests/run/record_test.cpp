/*
 * Checks what becomes of a finished check: its line in the log, and its place in the RunState.
 * log_line is called directly with a descriptor, an outcome and an optional duration.
 * record_result hands the result to a FakeFormatter, which notes what it was told, and counts it
 * in the state only if that call succeeds.
 */
#include "runner/run/record.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "fake_formatter.hpp"

namespace torvel {
namespace {

using namespace std::chrono_literals;
using Kind = CheckOutcome::Kind;

// The null functions are never called: these tests need just the names and the ignore reason.
constexpr CheckDescriptor kPlain = check("mod::plain", nullptr);
constexpr CheckDescriptor kWithReason = check("mod::board", nullptr).ignored("needs a board");

CheckOutcome make(Kind kind, std::string message = {}) {
  CheckOutcome o;
  o.kind = kind;
  o.message = std::move(message);
  return o;
}

TEST(LogLine, OutcomeWordNameAndDuration) {
  // Both figures are printed as the nearest whole number, 1234.6 as 1235 and 40.2 as 40.
  CheckOutcome bench = make(Kind::Bench);
  bench.bench.median_ns = 1234.6;
  bench.bench.spread_ns = 40.2;
  struct Case {
    CheckDescriptor check;
    CheckOutcome outcome;
    std::optional<Duration> duration;
    const char* expected;
  };
  // A missing duration drops the angle brackets, while a zero one is still printed. The reason of
  // an ignored check comes from its descriptor, the message of a failed one from its outcome.
  const Case cases[] = {
      {kPlain, make(Kind::Ok), std::nullopt, "ok mod::plain\n"},
      {kPlain, make(Kind::Ok), 1200us, "ok mod::plain <0.001s>\n"},
      {kPlain, make(Kind::Ok), 1250ms, "ok mod::plain <1.250s>\n"},
      {kPlain, make(Kind::Ok), 0ns, "ok mod::plain <0.000s>\n"},
      {kPlain, make(Kind::Failed), 3ms, "failed mod::plain <0.003s>\n"},
      {kPlain, make(Kind::FailedWithMessage, "test did not panic as expected"), std::nullopt,
       "failed: test did not panic as expected mod::plain\n"},
      {kPlain, make(Kind::Ignored), std::nullopt, "ignored mod::plain\n"},
      {kWithReason, make(Kind::Ignored), std::nullopt, "ignored: needs a board mod::board\n"},
      {kPlain, make(Kind::TimeLimitExceeded), 2s,
       "failed (time limit exceeded) mod::plain <2.000s>\n"},
      {kPlain, bench, std::nullopt, "bench 1235 ns/iter (+/- 40) mod::plain\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(log_line(c.check, c.outcome, c.duration), c.expected);
  }
}

TEST(RecordResult, CountsEachKindIntoItsList) {
  testing::FakeFormatter out;
  RunState state;
  // Without this the pass would be counted but not kept, and state.passes would be empty below.
  state.output_flags.display_output = true;
  const Kind kinds[] = {Kind::Ok,      Kind::Failed, Kind::FailedWithMessage,
                        Kind::Ignored, Kind::Bench,  Kind::TimeLimitExceeded};
  for (Kind kind : kinds) {
    CompletedCheck done;
    done.descriptor = &kPlain;
    // Every kind gets the message, but it becomes a note for FailedWithMessage alone: the plain
    // failure keeps just "out\n".
    done.outcome = make(kind, "why");
    done.outcome.bench = {10, 2, 0};
    done.captured_output = "out\n";
    ASSERT_TRUE(record_result(done, out, state));
  }
  EXPECT_EQ(state.passed, 1u);
  // Three kinds count as failed, but the one over its time limit goes to time_failures, which
  // leaves two in failures.
  EXPECT_EQ(state.failed, 3u);
  EXPECT_EQ(state.ignored, 1u);
  EXPECT_EQ(state.measured, 1u);
  ASSERT_EQ(state.passes.size(), 1u);
  EXPECT_EQ(state.passes[0].second, "out\n");
  ASSERT_EQ(state.failures.size(), 2u);
  EXPECT_EQ(state.failures[0].second, "out\n");
  // The runner's own message follows the output directly, without a line end.
  EXPECT_EQ(state.failures[1].second, "out\nnote: why");
  EXPECT_EQ(state.ignores.size(), 1u);
  EXPECT_EQ(state.time_failures.size(), 1u);
  // The metrics are stored under the check's name and keep the first two of the three bench
  // numbers.
  EXPECT_EQ(state.metrics.at("mod::plain"), std::pair(10.0, 2.0));
  // check_result saw the check's own output, before the note was added.
  EXPECT_EQ(out.events[2], "result mod::plain failed: why");
  EXPECT_EQ(out.outputs[2], "out\n");
}

// Only the successes section names passes, and only when output is shown: a long quiet run keeps
// nothing per pass, though every pass is counted.
TEST(RecordResult, KeepsPassesOnlyWhenOutputIsShown) {
  testing::FakeFormatter out;
  RunState state;
  for (int i = 0; i < 3; ++i) {
    CompletedCheck done;
    done.descriptor = &kPlain;
    done.captured_output = "out\n";
    ASSERT_TRUE(record_result(done, out, state));
  }
  EXPECT_EQ(state.passed, 3u);
  EXPECT_TRUE(state.passes.empty());
}

TEST(RecordResult, AWriteErrorCountsNothing) {
  testing::FakeFormatter out;
  // Must equal the formatter's event line exactly. It ends in "ok" because a CompletedCheck whose
  // outcome is left alone counts as passed.
  out.fail_at = "result mod::plain ok";
  RunState state;
  CompletedCheck done;
  done.descriptor = &kPlain;
  const IoResult r = record_result(done, out, state);
  // Has to stop the test on success, since asking a successful result for its error is undefined.
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), std::error_code(EPIPE, std::system_category()));
  // The count stays at zero because the formatter is called before the state is changed.
  EXPECT_EQ(state.passed, 0u);
  EXPECT_TRUE(state.passes.empty());
}

}  // namespace
}  // namespace torvel
