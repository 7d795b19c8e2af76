// The runner over checks that use what C++ libraries use: whatever the check does with
// pthread_exit, OpenMP, fork, C stdio or a pool, the run goes on, every byte lands where the
// same program without the runner would put it or in the check's own section, and nothing the
// runtime put into the process is what ends it.
#include <signal.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "tests/blackbox/blackbox.hpp"
#include "tests/machine/consumers.hpp"
#include "tests/misbehaving/library_checks.hpp"
#include "tests/misbehaving/run_misbehaving.hpp"

namespace torvel::blackbox {
namespace {

constexpr int kChecks = misbehaving::kFixtureChecks;

std::string section(std::string_view name, std::string_view output) {
  return "---- " + std::string(name) + " stdout ----\n" + std::string(output) + "\n";
}

std::string successes(const std::vector<std::string_view>& names) {
  std::string out = "\nsuccesses:\n";
  for (std::string_view name : names) out += "    " + std::string(name) + "\n";
  return out;
}

TEST(LibraryChecks, ThreadsEndedByTheCLibraryEndAsWithoutTheRunner) {
  const ProcessResult r =
      misbehaving({"lib::ends_threads_with_pthread_exit", "lib::cancels_a_thread",
                   "lib::runs_a_parallel_region::first", "lib::runs_a_parallel_region::second",
                   "--show-output"});
  expect_run(
      r, 0,
      running(4) +
          "test lib::ends_threads_with_pthread_exit ... ok\n"
          "test lib::cancels_a_thread ... ok\n"
          "test lib::runs_a_parallel_region::first ... ok\n"
          "test lib::runs_a_parallel_region::second ... ok\n\nsuccesses:\n\n" +
          section("lib::ends_threads_with_pthread_exit",
                  "ending by pthread_exit\nboth threads ended\n") +
          section("lib::cancels_a_thread", "the thread was cancelled\n") +
          successes({"lib::cancels_a_thread", "lib::ends_threads_with_pthread_exit",
                     "lib::runs_a_parallel_region::first", "lib::runs_a_parallel_region::second"}) +
          "\n" + summary(true, 4, 0, 0, kChecks - 4) + "\n",
      "");
}

// The check's own thread ended under it: the check fails at its position, and the next one runs.
TEST(LibraryChecks, ACheckWhoseOwnThreadIsEndedFails) {
  const ProcessResult r = misbehaving({"lib::exits_its_own_thread", "lib::prints_with_printf"});
  EXPECT_EQ(r.exit_status, 101) << describe(r);
  std::vector<std::string> positions;
  EXPECT_EQ(mask_positions(normalise(r.out), &positions),
            running(2) +
                "test lib::exits_its_own_thread ... FAILED\n"
                "test lib::prints_with_printf ... ok\n\nfailures:\n\n" +
                section("lib::exits_its_own_thread",
                        "leaving the check's thread\n" +
                            report("lib::exits_its_own_thread",
                                   "the check's thread ended by pthread_exit or cancellation "
                                   "before the check returned") +
                            std::string(kNote)) +
                "\nfailures:\n    lib::exits_its_own_thread\n\n" +
                summary(false, 1, 1, 0, kChecks - 2) + "\n");
  ASSERT_EQ(positions.size(), 1U);
  EXPECT_TRUE(positions[0].starts_with("tests/misbehaving/library_checks.cpp:")) << positions[0];
  EXPECT_EQ(r.err, "");
}

// Closing, reopening and rebuffering the C streams, and unsyncing the C++ ones, act as in plain
// C and C++ inside the check; the next check has its streams back, captured.
TEST(LibraryChecks, CStreamsClosedReopenedOrRebufferedComeBackForTheNextCheck) {
  struct Row {
    const char* check;
    const char* output;
  };
  const Row rows[] = {
      {"lib::closes_stdout", "stderr still writes\n"},
      {"lib::closes_stderr", "stdout still writes\n"},
      {"lib::reopens_stdout", ""},
      {"lib::buffers_stdout", "buffered printf\nbuffered fputs\n"},
      {"lib::unsyncs_stdio", "cout after unsyncing\nprintf after unsyncing\ncout again\n"},
      {"lib::uses_the_descriptors", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.check);
    const ProcessResult r = misbehaving({row.check, "lib::prints_with_printf", "--show-output"});
    const std::string_view check = row.check;
    const std::string own = std::string_view(row.output).empty() ? "" : section(check, row.output);
    std::vector<std::string_view> passed = {check, "lib::prints_with_printf"};
    std::sort(passed.begin(), passed.end());
    expect_run(r, 0,
               running(2) + "test " + std::string(check) + " ... ok\n" +
                   "test lib::prints_with_printf ... ok\n\nsuccesses:\n\n" + own +
                   section("lib::prints_with_printf", "printf of the next check\n") +
                   successes(passed) + "\n" + summary(true, 2, 0, 0, kChecks - 2) + "\n",
               "");
  }
}

TEST(LibraryChecks, WideStdioIsCapturedAsUtf8OrWrittenAtOnce) {
  const std::string wide = "wprintf \u00e9t\u00e9 5\nfwprintf to stderr\nfputws \u2713\nw\n";
  const ProcessResult captured = misbehaving({"lib::prints_wide_stdio", "--show-output"});
  expect_run(captured, 0,
             running(1) + "test lib::prints_wide_stdio ... ok\n\nsuccesses:\n\n" +
                 section("lib::prints_wide_stdio", wide + "narrow after wide\n") +
                 successes({"lib::prints_wide_stdio"}) + "\n" +
                 summary(true, 1, 0, 0, kChecks - 1) + "\n",
             "");
  const ProcessResult direct = misbehaving({"lib::prints_wide_stdio", "--nocapture"});
  expect_run(direct, 0,
             running(1) +
                 "test lib::prints_wide_stdio ... wprintf \u00e9t\u00e9 5\nfputws \u2713\nw\n"
                 "narrow after wide\nok\n\n" +
                 summary(true, 1, 0, 0, kChecks - 1) + "\n",
             "fwprintf to stderr\n");
}

// What code took from stdout and std::cout before the run still writes, and nothing of it waits
// in a buffer that the end of the process would drop.
TEST(LibraryChecks, StreamsTakenAtStaticInitialisationLoseNothing) {
  const ProcessResult r = misbehaving({"lib::writes_through_early_pointers"});
  expect_run(r, 0,
             running(1) +
                 "test lib::writes_through_early_pointers ... through the early stdout\n"
                 "through the early cout buffer\nok\n\n" +
                 summary(true, 1, 0, 0, kChecks - 1) + "\n",
             "");
}

// A child of the check is not the run: its exit status, its signal and the C++ runtime's own
// words on terminate reach the parent unchanged, and what it writes goes to the descriptor.
TEST(LibraryChecks, AForkedChildEndsAsTheCLibraryEndsIt) {
  // The leak checker would end the child with a status of its own: the child has no thread of
  // the run's left to hold what the run allocated.
  const ProcessResult r =
      run(kMisbehaving,
          {"--test-threads", "1", "--exact", "lib::forks_children_that_end", "--show-output"},
          {{"ASAN_OPTIONS", "detect_leaks=0"}});
  expect_run(r, 0,
             running(1) +
                 "test lib::forks_children_that_end ... the child writes\nok\n\nsuccesses:\n\n" +
                 section("lib::forks_children_that_end", "the parent goes on\n") +
                 successes({"lib::forks_children_that_end"}) + "\n" +
                 summary(true, 1, 0, 0, kChecks - 1) + "\n",
             sanitized() ? normalise(r.err) : "terminate called without an active exception\n");
}

// A pool that one check started and the next one uses: the pool's writes are the first check's
// late output, written with a line that names it, not the second check's.
TEST(LibraryChecks, AThreadThatOutlivesItsCheckWritesAsThatChecksLateOutput) {
  const ProcessResult r =
      misbehaving({"lib::starts_a_pool", "lib::uses_the_pool", "--show-output"});
  expect_run(r, 0,
             running(2) +
                 "test lib::starts_a_pool ... ok\n"
                 "test lib::uses_the_pool ... note: a thread of check 'lib::starts_a_pool', which "
                 "has ended, writes:\na pool task writes\nok\n\nsuccesses:\n\n" +
                 section("lib::starts_a_pool", "the pool starts\n") +
                 section("lib::uses_the_pool", "the check's own line\n") +
                 successes({"lib::starts_a_pool", "lib::uses_the_pool"}) + "\n" +
                 summary(true, 2, 0, 0, kChecks - 2) + "\n",
             "");
}

TEST(LibraryChecks, ACrashOnAThreadThatOutlivedItsCheckNamesThatEndedCheck) {
  if (sanitized()) GTEST_SKIP() << "the sanitizers' own handlers take the signal first";
  const ProcessResult r = misbehaving({"lib::starts_a_pool", "lib::crashes_in_the_pool"});
  EXPECT_EQ(r.signal, SIGSEGV) << describe(r);
  // The dying thread has no capture of its own to write: the check it did the work for is only
  // named by the run's last result line.
  EXPECT_EQ(r.out, running(2) +
                       "test lib::starts_a_pool ... ok\n"
                       "test lib::crashes_in_the_pool ... ");
  EXPECT_EQ(mask_last_words(r.err),
            "\nthread '<unnamed>' (TID) of ended check 'lib::starts_a_pool' received signal "
            "SIGSEGV (invalid memory reference)\n");
}

TEST(LibraryChecks, AThreadOnTheSmallestStackRunsAndItsCrashIsNamed) {
  const ProcessResult runs =
      misbehaving({"lib::starts_a_thread_on_the_smallest_stack", "--show-output"});
  EXPECT_EQ(runs.exit_status, 0) << describe(runs);
  EXPECT_NE(runs.out.find("a tiny thread runs\n"), std::string::npos) << runs.out;
  if (sanitized()) return;
  const ProcessResult crashes = misbehaving({"lib::crashes_on_the_smallest_stack"});
  EXPECT_EQ(crashes.signal, SIGSEGV) << describe(crashes);
  EXPECT_EQ(crashes.out,
            running(1) + "test lib::crashes_on_the_smallest_stack ... a tiny thread crashes\n");
  EXPECT_EQ(mask_last_words(crashes.err),
            "\nthread '<unnamed>' (TID) of check 'lib::crashes_on_the_smallest_stack' received "
            "signal SIGSEGV (invalid memory reference)\n");
}

// Two threads crash at once: one of them speaks, whole, once, and the process dies by the signal.
TEST(LibraryChecks, ThreadsCrashingAtOnceGetTheLastWordsOnce) {
  if (sanitized()) GTEST_SKIP() << "the sanitizers' own handlers take the signal first";
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    const ProcessResult r = misbehaving({"lib::crashes_on_two_threads"});
    EXPECT_EQ(r.signal, SIGSEGV) << describe(r);
    EXPECT_EQ(r.out, running(1) + "test lib::crashes_on_two_threads ... two threads crash\n");
    EXPECT_EQ(mask_last_words(r.err),
              "\nthread '<unnamed>' (TID) of check 'lib::crashes_on_two_threads' received signal "
              "SIGSEGV (invalid memory reference)\n");
  }
}

// A thread_local that throws as its thread ends, after an earlier check left a terminate handler
// of its own: the terminate is still the runtime's, and it names the check.
TEST(LibraryChecks, TerminateInAThreadsLastStepsNamesTheCheck) {
  if (sanitized()) GTEST_SKIP() << "the sanitizers' own handlers take the signal first";
  const ProcessResult r = misbehaving({"lib::sets_terminate", "lib::thread_local_throws"});
  EXPECT_EQ(r.signal, SIGABRT) << describe(r);
  EXPECT_EQ(r.out, running(2) +
                       "test lib::sets_terminate ... ok\n"
                       "test lib::thread_local_throws ... the thread ends\n");
  EXPECT_EQ(mask_last_words(r.err),
            "\nthread '<unnamed>' (TID) of check 'lib::thread_local_throws' called std::terminate: "
            "uncaught exception of type 'std::runtime_error': from a thread_local\n");
}

// A failure during a failure ends the process; in every format the check's bytes follow the
// report on standard output.
TEST(LibraryChecks, AFailureDuringAFailureKeepsTheChecksBytesOnStandardOutput) {
  for (const char* format : {"pretty", "json", "junit"}) {
    SCOPED_TRACE(format);
    const ProcessResult r = run(kMisbehaving,
                                {"-Z", "unstable-options", "--format", format, "--test-threads",
                                 "1", "--exact", "lib::fails_during_a_failure"},
                                kGateEnv);
    EXPECT_EQ(r.signal, sanitized() ? r.signal : SIGABRT) << describe(r);
    const std::string tail = "before both failures\n" +
                             report("lib::fails_during_a_failure", "the first failure") +
                             std::string(kNote);
    EXPECT_TRUE(mask_positions(normalise(r.out), nullptr).ends_with(tail)) << r.out;
    if (std::string_view(format) == "json") {
      const std::string out = normalise(r.out);
      EXPECT_TRUE(testing::json_lines_valid(out.substr(0, out.find("before both failures"))));
    }
    EXPECT_NE(r.err.find("the second failure"), std::string::npos) << r.err;
  }
}

// Formatting and a redirected buffer of std::cout in one check while others end around it: no
// other check's end changes them (the check compares what it wrote), and under the thread
// sanitizer nothing races.
TEST(LibraryChecks, StreamStateInUseIsNotPutBackUnderARunningCheck) {
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    const ProcessResult r =
        run(kMisbehaving,
            {"--test-threads", "8", "lib::formats_while_others_end", "lib::ends_quickly::"});
    EXPECT_EQ(r.exit_status, 0) << describe(r);
    EXPECT_EQ(normalise(r.err), "");
  }
}

}  // namespace
}  // namespace torvel::blackbox
