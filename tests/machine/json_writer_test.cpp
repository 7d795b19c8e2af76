/*
 * Drives the JSON writer directly, without running checks, and compares the bytes that reach a
 * sink with the exact event lines expected. A test makes a writer over a Sink, feeds it events in
 * the order a run or a discovery would, and reads the sink's text; the RunState passed along
 * supplies the closing totals. The longer streams also go through a real JSON parser, which
 * catches text that matches the expectation but is not valid JSON. The last test replaces the sink
 * with a socket to see how the bytes are divided into writes.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "base/utf8.hpp"
#include "runner/report/writers.hpp"
#include "tests/machine/consumers.hpp"
#include "tests/machine/machine_fixture.hpp"

namespace torvel {
namespace {

using Kind = CheckOutcome::Kind;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using testing::kAlign;
using testing::kApplies;
using testing::kRunRel;
using testing::outcome;
using testing::report;
using testing::Sink;

// The end column is exclusive: applies_vardenix_fields has 23 characters and starts at column 8,
// so it ends at 31.
TEST(JsonWriter, ListsChecksWithTheirPositions) {
  Sink sink;
  auto w = make_json_writer(sink.out());
  // Quotes, a backslash and a control byte stand in the name and the message because both need
  // JSON escaping. No source position is given, so the expected line has an empty path and zeros.
  // The check is never run, so its function can be null.
  const CheckDescriptor odd = check("odd::\"quoted\"\\name", nullptr)
                                  .ignored("needs a \"board\"\x01")
                                  .of_kind(CheckKind::Integration);
  ASSERT_TRUE(w->discovery_start());
  for (const CheckDescriptor& c : {kApplies, kRunRel, kAlign}) {
    ASSERT_TRUE(w->check_discovered(c, "test"));
  }
  ASSERT_TRUE(w->check_discovered(odd, "benchmark"));
  // The total of 4 is 3 tests plus 1 benchmark; the ignored one is already among them and is not
  // added again.
  DiscoveryState state;
  state.tests = 3;
  state.benchmarks = 1;
  state.ignored = 1;
  ASSERT_TRUE(w->discovery_finish(state));

  // The positions are the writer fixture's sample spans, kSampleApplies and the others.
  const std::string text = sink.text();
  // The raw string holds real line feeds, including the one before its closing delimiter, so the
  // last event must end in a line feed too.
  EXPECT_EQ(text,
            R"({ "type": "suite", "event": "discovery" }
{ "type": "test", "event": "discovered", "name": "tests::applies_vardenix_fields", "ignore": false, "ignore_message": "", "source_path": "crates/torvel-elf/src/lib.cpp", "start_line": 640, "start_col": 8, "end_line": 640, "end_col": 31 }
{ "type": "test", "event": "discovered", "name": "tests::run_relocation_is_image_relative", "ignore": false, "ignore_message": "", "source_path": "crates/torvel-elf/src/lib.cpp", "start_line": 654, "start_col": 8, "end_line": 654, "end_col": 40 }
{ "type": "test", "event": "discovered", "name": "tests::section_alignment_uses_absolute_image_address", "ignore": false, "ignore_message": "", "source_path": "crates/torvel-elf/src/lib.cpp", "start_line": 662, "start_col": 8, "end_line": 662, "end_col": 53 }
{ "type": "benchmark", "event": "discovered", "name": "odd::\"quoted\"\\name", "ignore": true, "ignore_message": "needs a \"board\"\u0001", "source_path": "", "start_line": 0, "start_col": 0, "end_line": 0, "end_col": 0 }
{ "type": "suite", "event": "completed", "tests": 3, "benchmarks": 1, "total": 4, "ignored": 1 }
)");
  EXPECT_TRUE(testing::json_lines_valid(text));
}

TEST(JsonWriter, PassingRun) {
  Sink sink;
  auto w = make_json_writer(sink.out());
  RunState state;
  state.total = 3;
  ASSERT_TRUE(w->run_start(3, std::nullopt));
  for (const CheckDescriptor& c : {kApplies, kRunRel, kAlign}) ASSERT_TRUE(w->check_start(c));
  // The checks finish in another order than they started, and the lines must follow the order of
  // the calls.
  for (const CheckDescriptor& c : {kRunRel, kApplies, kAlign}) {
    ASSERT_TRUE(report(*w, state, c, outcome(Kind::Ok)));
  }
  // 1'822'000 ns is 0.001822 s, the exec_time expected in the closing event.
  state.run_duration = nanoseconds(1'822'000);
  const auto success = w->run_finish(state);
  // The result has two layers: the outer one says whether the report was written, the inner one
  // whether the run passed. The outer one is asserted first because dereferencing it empty would
  // be invalid.
  ASSERT_TRUE(success);
  EXPECT_TRUE(*success);

  const std::string text = sink.text();
  EXPECT_EQ(text, R"({ "type": "suite", "event": "started", "test_count": 3 }
{ "type": "test", "event": "started", "name": "tests::applies_vardenix_fields" }
{ "type": "test", "event": "started", "name": "tests::run_relocation_is_image_relative" }
{ "type": "test", "event": "started", "name": "tests::section_alignment_uses_absolute_image_address" }
{ "type": "test", "name": "tests::run_relocation_is_image_relative", "event": "ok" }
{ "type": "test", "name": "tests::applies_vardenix_fields", "event": "ok" }
{ "type": "test", "name": "tests::section_alignment_uses_absolute_image_address", "event": "ok" }
{ "type": "suite", "event": "ok", "passed": 3, "failed": 0, "ignored": 0, "measured": 0, "filtered_out": 0, "exec_time": 0.001822 }
)");
  EXPECT_TRUE(testing::json_lines_valid(text));
}

TEST(JsonWriter, FailingRunCarriesOutputMessagesAndReasons) {
  Sink sink;
  auto w = make_json_writer(sink.out());
  RunState state;
  state.total = 5;
  state.filtered_out = 1;
  const CheckDescriptor quiet = check("tests::quiet", nullptr).ignored();
  const CheckDescriptor board = check("tests::board", nullptr).ignored("needs a board");
  ASSERT_TRUE(w->run_start(5, std::nullopt));
  // A timeout event is only a notice that the check is slow; its result still follows later as a
  // separate event.
  ASSERT_TRUE(w->check_timeout(kAlign));
  ASSERT_TRUE(
      report(*w, state, kApplies, outcome(Kind::Failed),
             "\nthread 'tests::applies_vardenix_fields' (7) panicked at x.cpp:1:2:\nboom\n"));
  ASSERT_TRUE(report(*w, state, kRunRel, outcome(Kind::FailedWithMessage, "test did not panic")));
  // 150 ms is written as 0.15, without trailing zeros. The results reported without a duration
  // have no exec_time member at all.
  ASSERT_TRUE(
      report(*w, state, kAlign, outcome(Kind::TimeLimitExceeded), "slow\n", milliseconds(150)));
  ASSERT_TRUE(report(*w, state, quiet, outcome(Kind::Ignored)));
  ASSERT_TRUE(report(*w, state, board, outcome(Kind::Ignored)));
  // run_duration was never set, so the closing event has no exec_time. Its 3 failed and 2 ignored
  // make up the total of 5, and the filtered-out check is counted apart.
  const auto success = w->run_finish(state);
  ASSERT_TRUE(success);
  EXPECT_FALSE(*success);

  const std::string text = sink.text();
  EXPECT_EQ(text, R"({ "type": "suite", "event": "started", "test_count": 5 }
{ "type": "test", "event": "timeout", "name": "tests::section_alignment_uses_absolute_image_address" }
{ "type": "test", "name": "tests::applies_vardenix_fields", "event": "failed", "stdout": "\nthread 'tests::applies_vardenix_fields' (7) panicked at x.cpp:1:2:\nboom\n" }
{ "type": "test", "name": "tests::run_relocation_is_image_relative", "event": "failed", "message": "test did not panic" }
{ "type": "test", "name": "tests::section_alignment_uses_absolute_image_address", "event": "failed", "exec_time": 0.15, "stdout": "slow\n", "reason": "time limit exceeded" }
{ "type": "test", "name": "tests::quiet", "event": "ignored" }
{ "type": "test", "name": "tests::board", "event": "ignored", "message": "needs a board" }
{ "type": "suite", "event": "failed", "passed": 0, "failed": 3, "ignored": 2, "measured": 0, "filtered_out": 1 }
)");
  EXPECT_TRUE(testing::json_lines_valid(text));
}

// Whose output is shown: a failing check's whenever it has any, a passing one's only on request.
TEST(JsonWriter, ShowsOutputOfFailuresAndOfPassesOnRequest) {
  // The rows with empty output show that "stdout" is left out rather than written as an empty
  // string.
  const struct {
    Kind kind;
    bool display_output;
    std::string_view output;
    std::string_view line;
  } cases[] = {
      {Kind::Ok, false, "hi\n",
       R"({ "type": "test", "name": "tests::applies_vardenix_fields", "event": "ok" })"},
      {Kind::Ok, true, "hi\n",
       R"({ "type": "test", "name": "tests::applies_vardenix_fields", "event": "ok", "stdout": "hi\n" })"},
      {Kind::Ok, true, "",
       R"({ "type": "test", "name": "tests::applies_vardenix_fields", "event": "ok" })"},
      {Kind::Failed, false, "",
       R"({ "type": "test", "name": "tests::applies_vardenix_fields", "event": "failed" })"},
      {Kind::Failed, false, "hi\n",
       R"({ "type": "test", "name": "tests::applies_vardenix_fields", "event": "failed", "stdout": "hi\n" })"},
      {Kind::FailedWithMessage, true, "hi\n",
       R"({ "type": "test", "name": "tests::applies_vardenix_fields", "event": "failed", "stdout": "hi\n", "message": "m" })"},
  };
  for (const auto& c : cases) {
    Sink sink;
    auto w = make_json_writer(sink.out(), {.display_output = c.display_output});
    // The message "m" is passed for each kind but appears only for FailedWithMessage. No run_start
    // is needed: the writer puts out a result line on its own.
    ASSERT_TRUE(
        w->check_result(kApplies, outcome(c.kind, "m"), std::nullopt, std::string(c.output)));
    EXPECT_EQ(sink.text(), std::string(c.line) + "\n")
        << "kind " << static_cast<int>(c.kind) << ", display " << c.display_output;
  }
}

TEST(JsonWriter, ShuffleSeedIsTheLastMemberOfTheStartedEvent) {
  // A seed of 0 is a real seed and must be written, unlike an absent one. The largest 64-bit value
  // must appear with all its digits, which a detour through a double would lose.
  const struct {
    std::optional<std::uint64_t> seed;
    std::string_view line;
  } cases[] = {
      {std::nullopt, R"({ "type": "suite", "event": "started", "test_count": 0 })"},
      {0, R"({ "type": "suite", "event": "started", "test_count": 0, "shuffle_seed": 0 })"},
      {UINT64_MAX,
       R"({ "type": "suite", "event": "started", "test_count": 0, "shuffle_seed": 18446744073709551615 })"},
  };
  for (const auto& c : cases) {
    Sink sink;
    ASSERT_TRUE(make_json_writer(sink.out())->run_start(0, c.seed));
    EXPECT_EQ(sink.text(), std::string(c.line) + "\n");
  }
}

// Every byte value in a check's output reaches the reader as the decoded text.
TEST(JsonWriter, OutputOfEveryByteValueReadsBackDecoded) {
  Sink sink;
  auto w = make_json_writer(sink.out());
  // E2 82 is the start of a three-byte character that is cut short, followed by a complete
  // two-byte one. The decoder must replace the first without swallowing the second.
  const std::string output = testing::every_byte() + "\xE2\x82" + "\xC3\xA9";
  ASSERT_TRUE(w->check_result(kApplies, outcome(Kind::Failed), std::nullopt, output));
  const std::string line = sink.text();
  ASSERT_TRUE(testing::json_lines_valid(line));
  // The parser's reading is compared with the project's own lossy decoding of the same bytes, so
  // the two must agree on how many replacements the invalid ones give.
  EXPECT_EQ(testing::json_field(line, ".stdout"), utf8_lossy(output));
  // The head of the line byte for byte: the control bytes in their escaped forms.
  constexpr std::string_view kHead =
      R"({ "type": "test", "name": "tests::applies_vardenix_fields", "event": "failed", "stdout": "\u0000\u0001\u0002\u0003\u0004\u0005\u0006\u0007\b\t\n\u000b\f\r\u000e)";
  EXPECT_EQ(line.substr(0, kHead.size()), kHead);
}

// Each event goes out in one write: on a packet socket every packet is exactly one line.
TEST(JsonWriter, WritesEachEventInOneWrite) {
  int fds[2];
  // SOCK_SEQPACKET keeps message boundaries, so one write arrives as one packet; a pipe or stream
  // socket would run them together.
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds), 0);
  {
    auto w = make_json_writer(ConsoleOutput::plain(fds[0]), {.display_output = true});
    RunState state;
    ASSERT_TRUE(w->run_start(1, 42));
    ASSERT_TRUE(w->check_start(kApplies));
    ASSERT_TRUE(report(*w, state, kApplies, outcome(Kind::Ok), "a\nb\nc\n", milliseconds(3)));
    ASSERT_TRUE(w->run_finish(state));
  }
  // The writing end is closed before reading, so recv returns 0 once the queued packets are used
  // up. Left open, the loop would block after the last one.
  close(fds[0]);
  int packets = 0;
  char buf[65536];
  for (ssize_t n; (n = recv(fds[1], buf, sizeof buf, 0)) > 0; ++packets) {
    const std::string_view packet(buf, static_cast<std::size_t>(n));
    // The first line feed must be the packet's last byte, which rules out both a partial line and
    // two lines in one packet. The line feeds in the output "a\nb\nc\n" are escaped and do not
    // count.
    EXPECT_EQ(packet.find('\n'), packet.size() - 1) << packet;
  }
  close(fds[1]);
  // The four are run start, check start, result and run finish. The count also catches a recv
  // error, which ends the loop just as the end of the data does.
  EXPECT_EQ(packets, 4);
}

}  // namespace
}  // namespace torvel
