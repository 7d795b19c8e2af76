/*
 * Checks the text that log_line builds for one finished check: the outcome word with its details,
 * the name, then the duration if there is one. Each row of a table gives a descriptor, an outcome
 * and an optional duration with the exact line expected, newline included. No file is opened, as
 * the function returns the line as a string.
 */
#include "runner/report/log_file.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "tests/support/writer_fixture.hpp"

namespace torvel {
namespace {

using namespace std::chrono_literals;
using Kind = CheckOutcome::Kind;
using testing::outcome;

constexpr CheckDescriptor kPlain = check("mod::plain", nullptr);
// The reason for ignoring comes from the descriptor, whereas the message of a failure comes from
// the outcome.
constexpr CheckDescriptor kWithReason = check("mod::board", nullptr).ignored("needs a board");

TEST(LogLine, OutcomeWordNameAndDuration) {
  CheckOutcome bench = outcome(Kind::Bench);
  // The fractions show the rounding to whole nanoseconds: 1234.6 becomes 1235 and 40.2 becomes 40.
  bench.bench.median_ns = 1234.6;
  bench.bench.spread_ns = 40.2;
  struct Case {
    CheckDescriptor check;
    CheckOutcome outcome;
    std::optional<Duration> duration;
    const char* expected;
  };
  // A missing duration drops the suffix altogether, while a duration of zero still prints as
  // <0.000s>. Seconds have three decimals, so 1200us reads 0.001.
  const Case cases[] = {
      {kPlain, outcome(Kind::Ok), std::nullopt, "ok mod::plain\n"},
      {kPlain, outcome(Kind::Ok), 1200us, "ok mod::plain <0.001s>\n"},
      {kPlain, outcome(Kind::Ok), 1250ms, "ok mod::plain <1.250s>\n"},
      {kPlain, outcome(Kind::Ok), 0ns, "ok mod::plain <0.000s>\n"},
      {kPlain, outcome(Kind::Failed), 3ms, "failed mod::plain <0.003s>\n"},
      {kPlain, outcome(Kind::FailedWithMessage, "test did not panic as expected"), std::nullopt,
       "failed: test did not panic as expected mod::plain\n"},
      {kPlain, outcome(Kind::Ignored), std::nullopt, "ignored mod::plain\n"},
      {kWithReason, outcome(Kind::Ignored), std::nullopt, "ignored: needs a board mod::board\n"},
      {kPlain, outcome(Kind::TimeLimitExceeded), 2s,
       "failed (time limit exceeded) mod::plain <2.000s>\n"},
      {kPlain, bench, std::nullopt, "bench 1235 ns/iter (+/- 40) mod::plain\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(log_line(c.check, c.outcome, c.duration), c.expected);
  }
}

}  // namespace
}  // namespace torvel
