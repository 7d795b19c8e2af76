// The outcome rules on their own: the should-panic table for every payload shape, and the time
// rule at its bounds, with durations handed in rather than waited for.
#include "runner/exec/outcome.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>

#include "runner/report/time_bounds.hpp"

namespace torvel {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using Kind = CheckOutcome::Kind;

// A PanicResult is a shared pointer to the payload; in the tables below, a null one means that the
// check returned normally.
PanicResult text_panic(std::string text) {
  return std::make_shared<const PanicPayload>(std::move(text));
}
// A payload without text. It carries the type name "int", which the mismatch message quotes in
// place of the missing text.
PanicResult int_panic() {
  return std::make_shared<const PanicPayload>(PanicPayload::other(42, "int"));
}

// Sample report data for the "did not panic" note, not the position of any source: the rules
// print whatever position the record carries, and a record without a file has none.
constexpr std::string_view kSampleFile = "tests/x.cpp";
constexpr std::size_t kSampleLine = 7;
constexpr std::size_t kSampleCol = 9;
// The end column differs from the start column so that mixing them up would show: the messages
// below expect 7:9, not 7:10.
constexpr std::size_t kSampleEndCol = 10;

// Builds a descriptor for the rules alone. Its function is null because the tests hand the panic
// result to decide_outcome instead of running a check. With the default empty file the record has
// no position, although line and column are still set.
CheckDescriptor with(ShouldPanic should_panic, std::string_view file = {}) {
  CheckDescriptor d = check("tests::c", nullptr).at(file, kSampleLine, kSampleCol, kSampleEndCol);
  d.should_panic = should_panic;
  return d;
}

TEST(DecideOutcomeTest, FollowsTheShouldPanicTable) {
  const ShouldPanic no{};
  const ShouldPanic yes{ShouldPanic::Mode::Yes, {}};
  const ShouldPanic middle{ShouldPanic::Mode::YesWithMessage, "middle"};
  // Contains a tab and quotes, so the row that uses it shows that the expected text is escaped in
  // the message. The panic text in that row has quotes and a newline for the same reason.
  const ShouldPanic hostile{ShouldPanic::Mode::YesWithMessage, "tab\there \"q\""};
  // An expected text only counts when it occurs in the panic text, with case respected: "middle"
  // is found in "the middle part" but not in "MIDDLE". A plain failure has an empty message here,
  // while a broken should-panic expectation explains itself.
  const struct {
    const char* row;
    CheckDescriptor check;
    PanicResult panicked;
    Kind kind;
    std::string message;
  } rows[] = {
      {"no, returned", with(no), nullptr, Kind::Ok, ""},
      {"no, panicked", with(no), text_panic("x"), Kind::Failed, ""},
      {"no, non-text panic", with(no), int_panic(), Kind::Failed, ""},
      {"yes, panicked", with(yes), text_panic("x"), Kind::Ok, ""},
      {"yes, non-text panic", with(yes), int_panic(), Kind::Ok, ""},
      {"yes, returned, position known", with(yes, kSampleFile), nullptr, Kind::FailedWithMessage,
       "test did not panic as expected at tests/x.cpp:7:9"},
      {"yes, returned, no position", with(yes), nullptr, Kind::FailedWithMessage,
       "test did not panic as expected"},
      {"message, returned", with(middle, kSampleFile), nullptr, Kind::FailedWithMessage,
       "test did not panic as expected at tests/x.cpp:7:9"},
      {"message in the middle", with(middle), text_panic("the middle part"), Kind::Ok, ""},
      {"message is the whole text", with(middle), text_panic("middle"), Kind::Ok, ""},
      {"message absent", with(hostile), text_panic("got \"this\"\n"), Kind::FailedWithMessage,
       "panic did not contain expected string\n"
       "      panic message: \"got \\\"this\\\"\\n\"\n"
       " expected substring: \"tab\\there \\\"q\\\"\""},
      {"message differs in case", with(middle), text_panic("MIDDLE"), Kind::FailedWithMessage,
       "panic did not contain expected string\n"
       "      panic message: \"MIDDLE\"\n"
       " expected substring: \"middle\""},
      {"message, non-text panic", with(middle), int_panic(), Kind::FailedWithMessage,
       "expected panic with string value,\n"
       " found non-string value: `int`\n"
       "     expected substring: \"middle\""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.row);
    // Neither a duration nor timing options are passed, so the time rule cannot affect these rows.
    const CheckOutcome outcome = decide_outcome(row.check, row.panicked, std::nullopt, {});
    EXPECT_EQ(outcome.kind, row.kind);
    EXPECT_EQ(outcome.message, row.message);
  }
}

TEST(DecideOutcomeTest, TimeRuleFailsChecksThatReachTheirCriticalBound) {
  // Each pair is the warning bound followed by the critical one. The three kinds get different
  // critical bounds, so taking the wrong pair changes a result in the table.
  TimingOptions enforced;
  enforced.ensure_time = true;
  enforced.unit = {milliseconds(50), milliseconds(100)};
  enforced.integration = {milliseconds(500), milliseconds(1000)};
  enforced.doc = {milliseconds(700), milliseconds(3000)};
  // The same bounds with enforcement off: a check of 500 s against a limit of 100 ms must still
  // pass.
  TimingOptions reported = enforced;
  reported.ensure_time = false;

  const auto of_kind = [](CheckKind kind, ShouldPanic sp = {}) {
    CheckDescriptor d = with(sp).of_kind(kind);
    return d;
  };
  // The critical bound is inclusive: 100 ms fails a unit check and one clock tick less passes. An
  // integration check of 999 ms passes although it is far over the unit bound. A check that
  // already failed stays Failed after 5 s, but an expected panic, which would count as a pass,
  // turns into TimeLimitExceeded.
  const struct {
    const char* row;
    CheckDescriptor check;
    PanicResult panicked;
    std::optional<Duration> duration;
    std::optional<TimingOptions> timing;
    Kind kind;
  } rows[] = {
      {"unit at the bound", of_kind(CheckKind::Unit), nullptr, milliseconds(100), enforced,
       Kind::TimeLimitExceeded},
      {"unit just below", of_kind(CheckKind::Unit), nullptr, milliseconds(100) - Duration(1),
       enforced, Kind::Ok},
      {"integration at its own bound", of_kind(CheckKind::Integration), nullptr, milliseconds(1000),
       enforced, Kind::TimeLimitExceeded},
      {"integration past the unit bound", of_kind(CheckKind::Integration), nullptr,
       milliseconds(999), enforced, Kind::Ok},
      {"documentation at its bound", of_kind(CheckKind::Documentation), nullptr, seconds(3),
       enforced, Kind::TimeLimitExceeded},
      {"unknown at 120 s", of_kind(CheckKind::Unknown), nullptr, seconds(120), enforced,
       Kind::TimeLimitExceeded},
      {"unknown below 120 s", of_kind(CheckKind::Unknown), nullptr, seconds(119), enforced,
       Kind::Ok},
      {"not enforced", of_kind(CheckKind::Unit), nullptr, seconds(500), reported, Kind::Ok},
      {"no timing", of_kind(CheckKind::Unit), nullptr, seconds(500), std::nullopt, Kind::Ok},
      {"failure stays a failure", of_kind(CheckKind::Unit), text_panic("x"), seconds(5), enforced,
       Kind::Failed},
      {"expected panic, slow", of_kind(CheckKind::Unit, {ShouldPanic::Mode::Yes, {}}),
       text_panic("x"), seconds(5), enforced, Kind::TimeLimitExceeded},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.row);
    // Only the kind is compared, because these rows are about which rule wins and not about the
    // wording of a message.
    EXPECT_EQ(decide_outcome(row.check, row.panicked, row.duration, row.timing).kind, row.kind);
  }
}

TEST(DecideOutcomeTest, BoundsPerKind) {
  // Six different values, so a swap between kinds or between the warning and critical bound cannot
  // go unnoticed.
  TimingOptions t;
  t.unit = {milliseconds(1), milliseconds(2)};
  t.integration = {milliseconds(3), milliseconds(4)};
  t.doc = {milliseconds(5), milliseconds(6)};
  // The last row has no setting behind it: unknown checks get the fixed pair of 60 s and 120 s.
  const struct {
    CheckKind kind;
    Duration warn, critical;
  } rows[] = {
      {CheckKind::Unit, milliseconds(1), milliseconds(2)},
      {CheckKind::Integration, milliseconds(3), milliseconds(4)},
      {CheckKind::Documentation, milliseconds(5), milliseconds(6)},
      {CheckKind::Unknown, seconds(60), seconds(120)},
  };
  for (const auto& row : rows) {
    // The kind is traced as a number, its position in the enumeration.
    SCOPED_TRACE(static_cast<int>(row.kind));
    EXPECT_EQ(bounds_for(row.kind, t).warn, row.warn);
    EXPECT_EQ(bounds_for(row.kind, t).critical, row.critical);
  }
}

// Lost output fails every outcome, and keeps a message the outcome had.
TEST(NoteLostOutputTest, FailsWhateverTheOutcomeWas) {
  struct Row {
    Kind before;
    const char* before_message;
    std::size_t lost;
    Kind kind;
    const char* message;
  };
  // Zero lost bytes leave the outcome as it was. Otherwise the kind becomes FailedWithMessage,
  // even for a check that had passed. An empty message is filled with the loss text; an existing
  // one is kept, and the loss follows on a new line after "note: ", as in the last row.
  const Row rows[] = {
      {Kind::Ok, "", 0, Kind::Ok, ""},
      {Kind::Ok, "", 7, Kind::FailedWithMessage, "out of memory: 7 bytes of output lost"},
      {Kind::Failed, "", 7, Kind::FailedWithMessage, "out of memory: 7 bytes of output lost"},
      {Kind::TimeLimitExceeded, "", 7, Kind::FailedWithMessage,
       "out of memory: 7 bytes of output lost"},
      {Kind::FailedWithMessage, "did not panic", 7, Kind::FailedWithMessage,
       "did not panic\nnote: out of memory: 7 bytes of output lost"},
  };
  for (const Row& row : rows) {
    // A fresh object for each row, because note_lost_output changes the outcome in place.
    CheckOutcome outcome;
    outcome.kind = row.before;
    outcome.message = row.before_message;
    note_lost_output(outcome, row.lost);
    EXPECT_EQ(outcome.kind, row.kind) << row.message;
    EXPECT_EQ(outcome.message, row.message);
  }
}

}  // namespace
}  // namespace torvel
