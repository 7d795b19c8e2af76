// The runner over checks written as ordinary C++: whatever a check does with threads, exit or a
// crash, its output stays in its own section, its failure stays its own, the run never hangs,
// and a run that did not finish never ends with status 0.
#include <signal.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/blackbox/blackbox.hpp"
#include "tests/misbehaving/library_checks.hpp"
#include "tests/misbehaving/run_misbehaving.hpp"

namespace torvel::blackbox {
namespace {

// The names of checks outside the run all count as filtered out.
constexpr int kChecks = misbehaving::kFixtureChecks;

std::string masked(const std::string& text) {
  return mask_positions(normalise(text), nullptr);
}

std::string repeated(std::string_view line, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += line;
  return out;
}

TEST(Misbehaving, ThreadsStartedAnyWayShareTheCheckCapture) {
  const ProcessResult r = misbehaving({"wild::threads_print", "--show-output"});
  expect_run(r, 0,
             running(1) +
                 "test wild::threads_print ... ok\n\nsuccesses:\n\n"
                 "---- wild::threads_print stdout ----\n"
                 "check starts\nfrom std::thread\nfrom std::jthread\nfrom std::async\n"
                 "from pthread_create\n" +
                 repeated("from a pool's grandchild\n", 4) +
                 "\n\nsuccesses:\n    wild::threads_print\n\n" +
                 summary(true, 1, 0, 0, kChecks - 1) + "\n",
             "");
}

TEST(Misbehaving, AFailureOnAStandardThreadFailsOnlyItsCheck) {
  const ProcessResult r = misbehaving({"wild::thread_fails", "wild::async_fails", "wild::passes"});
  EXPECT_EQ(r.exit_status, 101) << describe(r);
  EXPECT_EQ(masked(r.out),
            running(3) +
                "test wild::thread_fails ... FAILED\ntest wild::async_fails ... FAILED\n"
                "test wild::passes ... ok\n\nfailures:\n\n"
                "---- wild::thread_fails stdout ----\nbefore the thread\n" +
                report("<unnamed>", "assertion `left == right` failed\n  left: 1\n right: 2") +
                std::string(kNote) + "after the thread\n\n" +
                "---- wild::async_fails stdout ----\n" + report("<unnamed>", "async gave up") +
                "\n\nfailures:\n    wild::async_fails\n    wild::thread_fails\n\n" +
                summary(false, 1, 2, 0, kChecks - 3) + "\n");
  EXPECT_EQ(r.err, "");
}

// A thread that fails after its check has ended cannot fail that check any more: its report goes
// to standard error with the check's name, and the run fails.
TEST(Misbehaving, AThreadThatFailsAfterItsCheckEndedFailsTheRun) {
  const ProcessResult r =
      misbehaving({"wild::leaves_a_thread_behind", "wild::lets_the_thread_fail"});
  EXPECT_EQ(r.exit_status, 101) << describe(r);
  EXPECT_EQ(normalise(r.out), running(2) +
                                  "test wild::leaves_a_thread_behind ... ok\n"
                                  "test wild::lets_the_thread_fail ... ok\n\n" +
                                  summary(true, 2, 0, 0, kChecks - 2) + "\n");
  EXPECT_EQ(masked(r.err), report("<unnamed>", "failed after its check") + std::string(kNote) +
                               "error: a thread of check 'wild::leaves_a_thread_behind' failed "
                               "after the check had ended; the run fails\n");
}

const std::string kStdioCaptured =
    "printf 1\nputs\nfputs\nfwrite\n!\nto stderr\ncout between\nwide \u00e9\n"
    "printf on a thread\nno line end";

TEST(Misbehaving, CStdioIsCapturedLikeTheStreams) {
  const ProcessResult r = misbehaving({"wild::stdio_prints", "--show-output"});
  expect_run(r, 0,
             running(1) +
                 "test wild::stdio_prints ... ok\n\nsuccesses:\n\n"
                 "---- wild::stdio_prints stdout ----\n" +
                 kStdioCaptured + "\n\nsuccesses:\n    wild::stdio_prints\n\n" +
                 summary(true, 1, 0, 0, kChecks - 1) + "\n",
             "");
}

// Without capture every byte reaches the descriptor at once, in program order with the runner's
// own words, a text without a line end included.
TEST(Misbehaving, UncapturedCStdioWritesThroughInOrder) {
  const ProcessResult r = misbehaving({"wild::stdio_prints", "--nocapture"});
  expect_run(r, 0,
             running(1) +
                 "test wild::stdio_prints ... printf 1\nputs\nfputs\nfwrite\n!\ncout between\n"
                 "wide \u00e9\nprintf on a thread\nno line endok\n\n" +
                 summary(true, 1, 0, 0, kChecks - 1) + "\n",
             "to stderr\n");
}

TEST(Misbehaving, FailureRules) {
  const ProcessResult r =
      misbehaving({"wild::fails_while_an_exception_unwinds", "wild::panics_with_std_string",
                   "wild::panics_with_c_string", "wild::panics_with_string_view",
                   "wild::throws_out_of_range", "wild::child_sees_default_sigpipe"});
  std::vector<std::string> positions;
  EXPECT_EQ(r.exit_status, 101) << describe(r);
  EXPECT_EQ(mask_positions(normalise(r.out), &positions),
            running(6) +
                "test wild::fails_while_an_exception_unwinds ... FAILED\n"
                "test wild::panics_with_std_string - should panic ... ok\n"
                "test wild::panics_with_c_string - should panic ... ok\n"
                "test wild::panics_with_string_view - should panic ... ok\n"
                "test wild::throws_out_of_range ... FAILED\n"
                "test wild::child_sees_default_sigpipe ... ok\n\nfailures:\n\n"
                "---- wild::fails_while_an_exception_unwinds stdout ----\n" +
                report("wild::fails_while_an_exception_unwinds", "caught inside a destructor") +
                std::string(kNote) +
                report("wild::fails_while_an_exception_unwinds", "the real failure") +
                "\n---- wild::throws_out_of_range stdout ----\n" +
                report("wild::throws_out_of_range",
                       "check ended by an exception: basic_string::at: __n (which is 10) >= "
                       "this->size() (which is 5)") +
                "\n\nfailures:\n    wild::fails_while_an_exception_unwinds\n"
                "    wild::throws_out_of_range\n\n" +
                summary(false, 4, 2, 0, kChecks - 6) + "\n");
  ASSERT_EQ(positions.size(), 3U);
  EXPECT_TRUE(positions[2].starts_with("tests/misbehaving/checks.cpp:")) << positions[2];
  EXPECT_TRUE(positions[2].ends_with(":6")) << positions[2];
  EXPECT_EQ(r.err, "");
}

struct EndRow {
  const char* check;
  std::optional<int> status;  // the exit status, or
  std::optional<int> signal;  // the signal the process died by
  const char* output;         // what the check printed first
  const char* thread;         // the dying thread's name
  const char* cause;
};

// One check alone, serially: the result line's prefix is out, then the check's own bytes, which
// only its last words could rescue from its capture.
const EndRow kEnds[] = {
    {"wild::calls_exit",
     101,
     {},
     "leaving early\n",
     "wild::calls_exit",
     "called exit(3) while checks were running; the run ends with status 101"},
    {"wild::calls_exit_from_thread",
     101,
     {},
     "a thread leaves\n",
     "<unnamed>",
     "called exit(0) while checks were running; the run ends with status 101"},
    {"wild::calls_quick_exit",
     101,
     {},
     "leaving quickly\n",
     "wild::calls_quick_exit",
     "called quick_exit(0) while checks were running; the run ends with status 101"},
    {"wild::raises_sigsegv",
     {},
     SIGSEGV,
     "about to crash\n",
     "wild::raises_sigsegv",
     "received signal SIGSEGV (invalid memory reference)"},
    {"wild::overflows_stack",
     {},
     SIGSEGV,
     "recursing\n",
     "wild::overflows_stack",
     "overflowed its stack (SIGSEGV)"},
    {"wild::aborts",
     {},
     SIGABRT,
     "about to abort\n",
     "wild::aborts",
     "received signal SIGABRT (aborted)"},
    {"wild::terminates",
     {},
     SIGABRT,
     "about to terminate\n",
     "wild::terminates",
     "called std::terminate: uncaught exception of type 'std::runtime_error': nowhere to go"},
};

TEST(Misbehaving, AnEndOfTheProcessNamesTheCheckAndKeepsItsOutput) {
  for (const EndRow& row : kEnds) {
    SCOPED_TRACE(row.check);
    if (row.signal && sanitized()) continue;
    const ProcessResult r = misbehaving({row.check});
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_status, row.status) << describe(r);
    EXPECT_EQ(r.signal, row.signal) << describe(r);
    EXPECT_EQ(r.out, running(1) + "test " + row.check + " ... " + row.output);
    EXPECT_EQ(mask_last_words(r.err), std::string("\nthread '") + row.thread +
                                          "' (TID) of check '" + row.check + "' " + row.cause +
                                          "\n");
  }
}

// Other checks still run while one ends the process: the run still ends with 101, not 0, and
// neither hangs on the queue that the exit handlers would have destroyed nor dies by a signal.
TEST(Misbehaving, ExitWhileOtherChecksRunEndsTheRunWith101) {
  for (int round = 0; round < 5; ++round) {
    // Ending the process leaves the other checks' threads behind, which the thread sanitizer
    // would report after the last words.
    const ProcessResult r = run(kMisbehaving,
                                {"--test-threads", "4", "--exact", "wild::threads_print",
                                 "wild::calls_exit", "wild::thread_fails", "wild::passes"},
                                {{"TSAN_OPTIONS", "report_thread_leaks=0"}});
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_status, 101) << describe(r);
    EXPECT_TRUE(mask_last_words(r.err).ends_with(
        "\nthread 'wild::calls_exit' (TID) of check 'wild::calls_exit' called exit(3) while checks "
        "were running; the run ends with status 101\n"))
        << describe(r);
  }
}

}  // namespace
}  // namespace torvel::blackbox
