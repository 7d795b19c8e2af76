#include "runner/report/log_file.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>

namespace torvel {
namespace {

using namespace std::chrono_literals;
using Kind = CheckOutcome::Kind;

constexpr CheckDescriptor kPlain = check("mod::plain", nullptr);
constexpr CheckDescriptor kWithReason = check("mod::board", nullptr).ignored("needs a board");

CheckOutcome make(Kind kind, std::string message = {}) {
  CheckOutcome o;
  o.kind = kind;
  o.message = std::move(message);
  return o;
}

TEST(LogLine, OutcomeWordNameAndDuration) {
  CheckOutcome bench = make(Kind::Bench);
  bench.bench.median_ns = 1234.6;
  bench.bench.spread_ns = 40.2;
  struct Case {
    CheckDescriptor check;
    CheckOutcome outcome;
    std::optional<Duration> duration;
    const char* expected;
  };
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

}  // namespace
}  // namespace torvel
