// One check run through start_check: on its own named thread, with its output and failure report
// captured, and exactly one result delivered.
#include "runner/exec/execute.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <iostream>
#include <source_location>
#include <stdexcept>
#include <string>
#include <variant>

#include "lib.hpp"
#include "runtime/assert.hpp"
#include "runtime/bench.hpp"
#include "runtime/capture.hpp"
#include "tests/runtime/note_spent.hpp"
#include "tests/support/mask.hpp"

namespace torvel {
namespace {

using Kind = CheckOutcome::Kind;

// Small checks are handed to start_check, and the tests inspect the CompletedCheck that arrives in
// the ResultQueue. Most go through run, which starts the check, takes its result and joins its
// thread; the others hold the queue themselves to see whether a thread came back or to set further
// entry fields. Expected failure texts come from report, fed with source locations that the
// failing code passes on as well. Check bodies capture nothing, so what they observe travels back
// through statics.
constexpr std::string_view kThisFile = "tests/exec/execute_test.cpp";

// Initialising a namespace-scope pointer registers the environment before main runs a test.
// GoogleTest owns the object afterwards, so it is never deleted here.
[[maybe_unused]] ::testing::Environment* const kNoteSpent =
    ::testing::AddGlobalTestEnvironment(new NoteSpent);

// The entry holds only a pointer to the check, and the result carries that pointer on. A temporary
// argument lives long enough for the run, but done.descriptor may be used afterwards only when the
// caller keeps the check in a variable.
CompletedCheck run(const CheckDescriptor& check, ExecConfig config = {}, std::uint32_t id = 3) {
  ResultQueue results;
  RunListEntry entry{.descriptor = &check, .id = id};
  std::optional<Thread> thread = start_check(entry, config, results);
  // std::get throws if the first message is another alternative, so this line also demands that
  // the completion comes first.
  CompletedCheck done = std::get<CompletedCheck>(results.receive());
  // No thread comes back when the check was skipped or ran on the calling thread, and then there
  // is nothing to join.
  if (thread) {
    EXPECT_FALSE(thread->join()) << "the worker itself must not fail";
  }
  return done;
}

// Builds the expected panic report, with its leading blank line. The id reads TID because the
// actual output is compared after normalise_thread_ids.
std::string report(std::string_view thread, const std::source_location& at,
                   std::string_view message) {
  return "\nthread '" + std::string(thread) + "' (TID) panicked at " + std::string(kThisFile) +
         ":" + std::to_string(at.line()) + ":" + std::to_string(at.column()) + ":\n" +
         std::string(message) + "\n";
}

// The location is a constant shared by the failing call and the expectation, so moving code in
// this file cannot make the two disagree.
const std::source_location kAssertAt = std::source_location::current();
// One line is split over both streams; it reads "before the failure" only if cout and cerr end up
// in the same buffer in the order written.
void fails_comparison() {
  std::cout << "before ";
  std::cerr << "the failure\n";
  // Both operands lie above the signed 32-bit range: the report must show 4294622429 and
  // 4294622430, where a signed conversion would give -344867 and -344866.
  assert_eq(0xFFFABCDEU - 1, 0xFFFABCDEU, kAssertAt);
}

const std::source_location kUnwrapAt = std::source_location::current();
void fails_unwrap() {
  unwrap(torvel_elf::Result<int>(
             std::unexpected(torvel_elf::ElfError::link("relocation outside section"))),
         kUnwrapAt);
}

// The id 7 differs from the default 3 of run, and the check is a local variable because its
// address is compared. No timing is configured, hence no duration.
TEST(StartCheckTest, PassingCheckHasNoOutputAndKeepsItsIdentity) {
  const CheckDescriptor check = torvel::check("tests::passes", [] {});
  const CompletedCheck done = run(check, {}, 7);
  EXPECT_EQ(done.id, 7U);
  EXPECT_EQ(done.descriptor, &check);
  EXPECT_EQ(done.outcome.kind, Kind::Ok);
  EXPECT_EQ(done.captured_output, "");
  EXPECT_FALSE(done.duration.has_value());
}

TEST(StartCheckTest, FailureReportFollowsWhatTheCheckPrinted) {
  const CompletedCheck done = run(torvel::check("tests::fails_comparison", fails_comparison));
  EXPECT_EQ(done.outcome.kind, Kind::Failed);
  EXPECT_EQ(testing::normalise_thread_ids(done.captured_output),
            "before the failure\n" + report("tests::fails_comparison", kAssertAt,
                                            "assertion `left == right` failed\n"
                                            "  left: 4294622429\n"
                                            " right: 4294622430"));
}

TEST(StartCheckTest, UnwrapOfAnErrorShowsTheErrorsDebugForm) {
  const CompletedCheck done = run(torvel::check("tests::fails_unwrap", fails_unwrap));
  EXPECT_EQ(done.outcome.kind, Kind::Failed);
  EXPECT_EQ(testing::normalise_thread_ids(done.captured_output),
            report("tests::fails_unwrap", kUnwrapAt,
                   std::string(kUnwrapFailed) + ": Link(\"relocation outside section\")"));
}

// This panic takes its default location, so only the path up to the colon is compared; the line
// number would change with each edit above.
TEST(StartCheckTest, ReportNamesTheFailingStepRelativeToTheRepository) {
  const CompletedCheck done = run(torvel::check("tests::here", [] { panic("here"); }));
  EXPECT_NE(done.captured_output.find(") panicked at tests/exec/execute_test.cpp:"),
            std::string::npos)
      << done.captured_output;
}

TEST(StartCheckTest, NonTextPayloadIsReportedWithThePlaceholder) {
  const CompletedCheck done = run(torvel::check("tests::odd", [] { panic_with(42); }));
  EXPECT_EQ(done.outcome.kind, Kind::Failed);
  EXPECT_TRUE(done.captured_output.ends_with("\n" + std::string(kNonTextPayload) + "\n"))
      << done.captured_output;
}

// Covers three ends: "out of" occurs in the payload and passes, "in range!" does not and fails
// with both texts, and a payload that is no string fails with its type name.
TEST(StartCheckTest, ExpectedPanicTextIsMatchedAgainstTheRealPayload) {
  const CheckDescriptor check =
      torvel::check("tests::c", [] { panic("value 7 out of range"); }).expect_panic("out of");
  EXPECT_EQ(run(check).outcome.kind, Kind::Ok);
  // Calling expect_panic again replaces the earlier text, as the message below shows only the new
  // substring.
  const CompletedCheck wrong = run(check.expect_panic("in range!"));
  EXPECT_EQ(wrong.outcome.kind, Kind::FailedWithMessage);
  EXPECT_EQ(wrong.outcome.message,
            "panic did not contain expected string\n"
            "      panic message: \"value 7 out of range\"\n"
            " expected substring: \"in range!\"");
  const CompletedCheck odd =
      run(torvel::check("tests::c", [] { panic_with(1.5); }).expect_panic("x"));
  EXPECT_EQ(odd.outcome.message,
            "expected panic with string value,\n"
            " found non-string value: `double`\n"
            "     expected substring: \"x\"");
}

TEST(StartCheckTest, RunsOnAThreadNamedAfterTheCheck) {
  // run joins the worker before returning, so these statics can be read afterwards without a lock.
  static std::string seen_name;
  static std::string os_name;
  const CompletedCheck done = run(torvel::check("tests::a_rather_long_check_name", [] {
    seen_name = current_thread_name();
    // The buffer is larger than the longest name Linux keeps, so the shortened name seen below is
    // not cut by this read.
    char buf[32] = {};
    pthread_getname_np(pthread_self(), buf, sizeof buf);
    os_name = buf;
  }));
  EXPECT_EQ(done.outcome.kind, Kind::Ok);
  EXPECT_EQ(seen_name, "tests::a_rather_long_check_name");
  EXPECT_EQ(os_name, "tests::a_rather");  // the 15 bytes the system keeps
}

TEST(StartCheckTest, ExceptionEscapingACheckFailsOnlyThatCheck) {
  const CompletedCheck done =
      run(torvel::check("tests::throws", [] { throw std::out_of_range("index 9"); }));
  EXPECT_EQ(done.outcome.kind, Kind::Failed);
  EXPECT_NE(done.captured_output.find("\ncheck ended by an exception: index 9\n"),
            std::string::npos)
      << done.captured_output;
}

// A check can be skipped by its own ignore mark or by a configuration that runs no checks. Either
// way a result must still arrive, although no thread starts and the body is not called.
TEST(StartCheckTest, SkippedChecksStartNoThread) {
  static std::atomic<int> calls{0};
  const CheckFn count = [] { ++calls; };
  ExecConfig benches_only;
  benches_only.run_checks = false;
  const struct {
    const char* row;
    CheckDescriptor check;
    ExecConfig config;
  } rows[] = {
      {"ignored", torvel::check("tests::i", count).ignored("slow"), {}},
      {"checks not run", torvel::check("tests::n", count), benches_only},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.row);
    ResultQueue results;
    EXPECT_FALSE(start_check({.descriptor = &row.check}, row.config, results).has_value());
    const CompletedCheck done = std::get<CompletedCheck>(results.receive());
    EXPECT_EQ(done.outcome.kind, Kind::Ignored);
    EXPECT_EQ(done.captured_output, "");
    EXPECT_FALSE(done.duration.has_value());
  }
  EXPECT_EQ(calls.load(), 0);
}

// The same benchmark runs in two modes. As a check its closure is called exactly once, which
// leaves the counter at 1; measured, it must raise the counter further.
TEST(StartCheckTest, BenchmarksRunOnceAsChecksOrAreMeasured) {
  static std::atomic<int> calls{0};
  const CheckDescriptor b =
      torvel::bench("benches::b", [](Bencher& bencher) { bencher.iter([] { ++calls; }); });
  EXPECT_EQ(run(b).outcome.kind, Kind::Ok);
  EXPECT_EQ(calls.load(), 1);

  ExecConfig benches_only;
  benches_only.run_checks = false;
  ResultQueue results;
  std::optional<Thread> thread = start_check(
      {.descriptor = &b, .right_padded = true, .as_benchmark = true}, benches_only, results);
  const CompletedCheck measured = std::get<CompletedCheck>(results.receive());
  if (thread) thread->join();
  EXPECT_EQ(measured.outcome.kind, Kind::Bench);
  EXPECT_GT(measured.outcome.bench.median_ns, 0);
  EXPECT_GT(calls.load(), 1);
}

TEST(StartCheckTest, TimingGivesADuration) {
  ExecConfig timed;
  timed.timing = TimingOptions{};
  const CompletedCheck done = run(torvel::check("tests::t", [] {}), timed);
  ASSERT_TRUE(done.duration.has_value());
  // A body that does nothing may take less than one clock step, so zero is accepted.
  EXPECT_GE(done.duration->count(), 0);
}

TEST(StartCheckTest, NoCaptureLeavesTheCheckWithoutABuffer) {
  // Starts as true so that a body that never ran would fail the test too.
  static bool had_buffer = true;
  ExecConfig direct;
  direct.no_capture = true;
  const CompletedCheck done =
      run(torvel::check("tests::d", [] { had_buffer = thread_capture() != nullptr; }), direct);
  EXPECT_EQ(done.outcome.kind, Kind::Ok);
  EXPECT_FALSE(had_buffer);
  EXPECT_EQ(done.captured_output, "");
}

const std::source_location kChildAt = std::source_location::current();
// The helper's panic is raised again in the parent by join_or_panic, and its text "child gave up"
// contains the expected "gave up", so the check passes. The missing "not reached" shows that the
// parent stopped there.
TEST(StartCheckTest, ThreadsStartedByACheckShareItsCapture) {
  const CompletedCheck done =
      run(torvel::check("tests::parent", [] {
            std::cout << "parent\n";
            JoinHandle quiet = spawn("helper", [] { std::cout << "child\n"; });
            EXPECT_EQ(quiet.join(), nullptr);
            JoinHandle failing = spawn("failing helper", [] { panic("child gave up", kChildAt); });
            join_or_panic(failing);
            std::cout << "not reached\n";
          }).expect_panic("gave up"));
  EXPECT_EQ(done.outcome.kind, Kind::Ok);
  // One report only: the child's, under the child's name; the re-raise in the parent adds none.
  EXPECT_EQ(testing::normalise_thread_ids(done.captured_output),
            "parent\nchild\n" + report("failing helper", kChildAt, "child gave up"));
}

// Thread creation that fails the way the system would, so that both refusals can be shown.
template <int Error>
int refuse(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) {
  // pthread_create reports failure through its return value and not through errno, so the
  // replacement does the same.
  return Error;
}

class RefusedThreadTest : public ::testing::Test {
 protected:
  // Runs even when a test body ends early, so the refusing function does not stay in place for
  // later tests.
  void TearDown() override { set_thread_create(nullptr); }
};

const std::source_location kInlineAt = std::source_location::current();
// With EAGAIN the check still runs, but on the caller's thread, so the report names "main" and not
// the check.
TEST_F(RefusedThreadTest, ResourceLimitRunsTheCheckOnTheCallingThread) {
  const CaptureHandle runner_capture = std::make_shared<CaptureBuffer>();
  set_thread_capture(runner_capture);
  set_thread_create(&refuse<EAGAIN>);

  ResultQueue results;
  const CheckDescriptor check = torvel::check("tests::inline", [] { panic("inline", kInlineAt); });
  const RunListEntry entry{.descriptor = &check};
  EXPECT_FALSE(start_check(entry, {}, results).has_value());
  const CompletedCheck done = std::get<CompletedCheck>(results.receive());
  // The capture is compared before it is reset, and reset before the expectations, so that their
  // failure messages do not land in the buffer.
  const bool restored = thread_capture() == runner_capture;
  set_thread_capture(nullptr);

  EXPECT_EQ(done.outcome.kind, Kind::Failed);
  EXPECT_EQ(testing::normalise_thread_ids(done.captured_output),
            report("main", kInlineAt, "inline"));
  EXPECT_TRUE(restored) << "the calling thread's capture must be put back";
  // The check's report must have gone into its own result and not into the buffer the caller had
  // installed.
  EXPECT_EQ(runner_capture->take(), "");
}

// Any refusal other than the resource limit must surface as a panic from start_check itself. If
// nothing is thrown, message stays empty and the comparison below fails.
TEST_F(RefusedThreadTest, OtherRefusalPanicsOnTheCallingThread) {
  const CaptureHandle runner_capture = std::make_shared<CaptureBuffer>();
  set_thread_capture(runner_capture);
  set_thread_create(&refuse<EPERM>);

  ResultQueue results;
  std::string message;
  const CheckDescriptor check = torvel::check("tests::never", [] {});
  try {
    static_cast<void>(start_check({.descriptor = &check}, {}, results));
  } catch (const PanicUnwind& unwind) {
    message = *unwind.payload().text();
  }
  set_thread_capture(nullptr);
  EXPECT_EQ(message, "failed to spawn thread to run test: Operation not permitted (os error 1)");
  const std::string reported = testing::normalise_thread_ids(runner_capture->take());
  EXPECT_TRUE(reported.starts_with("\nthread 'main' (TID) panicked at runner/exec/execute.cpp:"))
      << reported;
  EXPECT_TRUE(reported.ends_with(":\n" + message + "\n")) << reported;
}

}  // namespace
}  // namespace torvel
