// The frames between a guarded run's worker and its guard: what one side writes the other reads
// back whole, however the pipe cuts it, and bytes that are no frame are refused.
#include "runner/run/guard_wire.hpp"

#include <gtest/gtest.h>

#include <string>

#include "runner/run/guard_setting.hpp"

namespace torvel::guard_wire {
namespace {

// Writes five events into one stream, with the fields most easily lost: quotes and a newline in a
// message, a zero byte in the output, a missing duration and an empty output.
TEST(GuardWire, EveryEventReadsBackWholeWhereverThePipeCutsIt) {
  std::string stream;
  append_event(stream, Tag::Start, 7);
  CheckOutcome failed{CheckOutcome::Kind::FailedWithMessage, "note \"quoted\"\nline", {}};
  // The length 7 is given because the text holds a zero byte: built from the literal alone, the
  // string would end after "out".
  append_result(stream, 7, failed, Duration(1234), std::string("out\0put", 7));
  // These three numbers have exact binary forms, so the checks below can compare them for
  // equality.
  CheckOutcome bench{CheckOutcome::Kind::Bench, {}, {12.5, 0.25, 3.0}};
  append_result(stream, 8, bench, std::nullopt, "");
  append_event(stream, Tag::Warning, 9);
  append_event(stream, Tag::Finish, 0, 2);

  // Fed a byte at a time, each event comes out once, complete.
  std::string received;
  // The read position moves past each complete event, while the received bytes are kept and only
  // grow. A frame still incomplete ends the inner loop until more bytes arrive.
  std::size_t at = 0;
  std::vector<Event> events;
  for (const char byte : stream) {
    received += byte;
    Event event;
    while (next_event(received, at, event) == Read::Event) events.push_back(event);
  }
  // All bytes were consumed: nothing is left over after the last event.
  EXPECT_EQ(at, stream.size());
  ASSERT_EQ(events.size(), 5U);
  EXPECT_EQ(events[0].tag, Tag::Start);
  EXPECT_EQ(events[0].id, 7U);
  EXPECT_EQ(events[1].tag, Tag::Result);
  EXPECT_EQ(events[1].outcome.kind, CheckOutcome::Kind::FailedWithMessage);
  EXPECT_EQ(events[1].outcome.message, failed.message);
  EXPECT_EQ(events[1].duration, Duration(1234));
  EXPECT_EQ(events[1].output, std::string("out\0put", 7));
  EXPECT_EQ(events[2].id, 8U);
  EXPECT_EQ(events[2].outcome.kind, CheckOutcome::Kind::Bench);
  EXPECT_EQ(events[2].outcome.bench.median_ns, 12.5);
  EXPECT_EQ(events[2].outcome.bench.spread_ns, 0.25);
  EXPECT_EQ(events[2].outcome.bench.mb_per_s, 3.0);
  // A missing duration has to come back as missing, not as zero.
  EXPECT_FALSE(events[2].duration.has_value());
  EXPECT_EQ(events[3].tag, Tag::Warning);
  EXPECT_EQ(events[4].tag, Tag::Finish);
  EXPECT_EQ(events[4].count, 2U);
}

TEST(GuardWire, BytesThatAreNoFrameAreRefused) {
  std::size_t at = 0;
  Event event;
  std::string unknown_tag = "X";
  // Eight bytes follow the tag so that the input is more than a lone first byte, which could look
  // like a frame still arriving.
  unknown_tag.append(8, '\0');
  EXPECT_EQ(next_event(unknown_tag, at, event), Read::Malformed);
  // A result whose message would run past its frame.
  std::string result;
  append_result(result, 1, {CheckOutcome::Kind::FailedWithMessage, "message", {}}, std::nullopt,
                "");
  // Overwrites one byte in place, so the frame keeps its size while its content no longer fits.
  // The offset is tied to the frame's layout: a change to the fields before it moves the byte to
  // hit.
  result[1 + 8 + 38] = '\x7f';
  EXPECT_EQ(next_event(result, at, event), Read::Malformed);
  // Both refused inputs were read through the same position, and neither moved it.
  EXPECT_EQ(at, 0U);
}

TEST(GuardWire, LastWordsNameTheirCheckAndCauseBeforeTheOutput) {
  const Header header = header_lengths("tests::adds", "received signal SIGSEGV");
  std::string bytes(reinterpret_cast<const char*>(header.bytes), sizeof(header.bytes));
  // Name, cause and output follow each other without separators; only the lengths in the header
  // tell the reader where to cut, and the output is whatever remains.
  bytes += "tests::adds";
  bytes += "received signal SIGSEGV";
  bytes += "captured\n";
  const LastWords words = read_last_words(bytes);
  EXPECT_TRUE(words.headed);
  EXPECT_EQ(words.check, "tests::adds");
  EXPECT_EQ(words.cause, "received signal SIGSEGV");
  EXPECT_EQ(words.output, "captured\n");
  // Input without a usable header, empty or eight bytes of 0xff, is reported through `headed`.
  EXPECT_FALSE(read_last_words("").headed);
  EXPECT_FALSE(read_last_words(std::string(8, '\xff')).headed);
}

TEST(GuardSetting, TheTimeLimitIsSecondsAboveZero) {
  // Switches the guard on and varies only the time limit, so a refusal below can come from nothing
  // but that value.
  const auto limit = [](const char* value) {
    const EnvLookup env = [value](std::string_view name) -> std::optional<std::string> {
      if (name == kEnvGuard) return "1";
      if (name == kEnvTimeout) return value;
      return std::nullopt;
    };
    return guard_setting(env);
  };
  using std::chrono::nanoseconds;
  EXPECT_EQ(std::get<std::optional<GuardSetting>>(limit("30"))->time_limit,
            nanoseconds(30'000'000'000));
  EXPECT_EQ(std::get<std::optional<GuardSetting>>(limit("0.25"))->time_limit,
            nanoseconds(250'000'000));
  // Refused are an empty value, zero, a point without digits after it, a sign, an exponent and a
  // number too large: 9999999999 s is about 1e19 ns, more than a signed 64-bit count holds.
  for (const char* wrong : {"", "0", "0.0", ".", "1.", "-1", "1e3", "9999999999"}) {
    EXPECT_TRUE(std::holds_alternative<FatalSetting>(limit(wrong))) << wrong;
  }
  const EnvLookup off = [](std::string_view name) -> std::optional<std::string> {
    if (name == kEnvGuard) return "0";
    if (name == kEnvTimeout) return "soon";
    return std::nullopt;
  };
  // With the guard off, the unusable limit "soon" is no error: the result is an empty setting, not
  // a FatalSetting, on which std::get would throw.
  EXPECT_FALSE(std::get<std::optional<GuardSetting>>(guard_setting(off)).has_value());
}

}  // namespace
}  // namespace torvel::guard_wire
