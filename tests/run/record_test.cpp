/*
 * Feeds finished checks straight to record_result, with no scheduler or threads, and looks at the
 * two things it touches: the RunState counters and the formatter. A fake formatter logs what it is
 * told and can be made to fail at a chosen event, which shows that a result counts only once it is
 * written.
 */
#include "runner/run/record.hpp"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "fake_formatter.hpp"
#include "tests/support/writer_fixture.hpp"

namespace torvel {
namespace {

using Kind = CheckOutcome::Kind;
using testing::outcome;

constexpr CheckDescriptor kPlain = check("mod::plain", nullptr);

TEST(RecordResult, CountsEachKindAndHandsTheOutputToTheWriter) {
  testing::FakeFormatter out;
  RunState state;
  // Failed, FailedWithMessage and TimeLimitExceeded all add to the one failed counter, hence 3
  // below. The order matters too: events[2] is the result of FailedWithMessage, the third kind.
  const Kind kinds[] = {Kind::Ok,      Kind::Failed, Kind::FailedWithMessage,
                        Kind::Ignored, Kind::Bench,  Kind::TimeLimitExceeded};
  for (Kind kind : kinds) {
    CompletedCheck done;
    done.descriptor = &kPlain;
    done.outcome = outcome(kind, "why");
    done.captured_output = "out\n";
    ASSERT_TRUE(record_result(done, out, state));
  }
  EXPECT_EQ(state.passed, 1u);
  EXPECT_EQ(state.failed, 3u);
  EXPECT_EQ(state.ignored, 1u);
  EXPECT_EQ(state.measured, 1u);
  // The writer sees the check's own output; the console's note is the console writers' to add.
  EXPECT_EQ(out.events[2], "result mod::plain failed: why");
  EXPECT_EQ(out.outputs, std::vector<std::string>(std::size(kinds), "out\n"));
}

TEST(RecordResult, AWriteErrorCountsNothing) {
  testing::FakeFormatter out;
  out.fail_at = "result mod::plain ok";
  RunState state;
  CompletedCheck done;
  done.descriptor = &kPlain;
  const IoResult r = record_result(done, out, state);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), std::error_code(EPIPE, std::system_category()));
  EXPECT_EQ(state.passed, 0u);
}

}  // namespace
}  // namespace torvel
