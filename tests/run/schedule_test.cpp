/*
 * Drives run_scheduled with fake checks and a fake formatter, then compares the logged events and
 * counters with the order the scheduler must keep. The fixture builds the run lists and swaps in
 * FakeChecks::start as the way to launch a check. Checks named hold_ stay running until a test
 * releases them, mostly from the formatter's on_event callback, so the order of events is steered
 * by the run itself. The later tests cover warnings, write errors, benchmarks and a thread that
 * fails after its result.
 */
#include "runner/run/schedule.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "fake_checks.hpp"
#include "fake_formatter.hpp"
#include "runtime/capture.hpp"
#include "runtime/thread.hpp"

namespace torvel {
namespace {

using namespace std::chrono_literals;
using testing::FakeChecks;
using testing::FakeFormatter;
using Events = std::vector<std::string>;

void noop() {}
void noop_bench(Bencher&) {}

class Schedule : public ::testing::Test {
 protected:
  // Runs before the members are destroyed, so a check that is still held can finish while results_
  // and lists_ exist. Moving this into a member declared before them would let a late delivery
  // reach a dead queue.
  ~Schedule() override { FakeChecks::get().finish(); }

  IoResult run(std::vector<CheckDescriptor> checks, std::size_t workers, bool fail_fast = false,
               bool benchmark_mode = false) {
    // The lists are kept in the fixture and not in a local, because a fail-fast run can return
    // while a check is still running. The warning interval is not a parameter: a test that needs
    // one sets config_.warn_after before calling run.
    lists_ = build_run_lists(std::move(checks), benchmark_mode);
    config_.workers = workers;
    config_.fail_fast = fail_fast;
    config_.start = &FakeChecks::start;
    return run_scheduled(lists_, config_, out, state, results_);
  }

  FakeFormatter out;
  RunState state;
  ScheduleConfig config_;

 private:
  RunLists lists_;
  ResultQueue results_;
};

TEST_F(Schedule, SequentialRunsEachCheckBetweenItsStartAndResult) {
  config_.warn_after = 1ms;  // never used with one worker, however short
  out.on_event = [](const std::string& e) {
    if (e == "start hold_b") {
      // The release comes from another thread 30ms later, so hold_b outlives the 1ms warning
      // interval many times over. The exact event list below has no timeout entry, which is what
      // proves the interval is ignored. Detaching is enough, since the run cannot end before
      // hold_b is released.
      std::thread([] {
        std::this_thread::sleep_for(30ms);
        FakeChecks::get().release("hold_b");
      }).detach();
    }
  };
  ASSERT_TRUE(run({check("pass_a", noop), check("hold_b", noop), check("fail_c", noop)}, 1));
  EXPECT_EQ(out.events, (Events{"start pass_a", "result pass_a ok", "start hold_b",
                                "result hold_b ok", "start fail_c", "result fail_c failed"}));
  EXPECT_EQ(state.passed, 2u);
  EXPECT_EQ(state.failed, 1u);
  EXPECT_EQ(out.failures, (Events{"fail_c|out of fail_c\n"}));
}

TEST_F(Schedule, ParallelKeepsUpToWorkerCountRunningAndReportsInFinishingOrder) {
  // Each release hangs on a start event, which fixes the order. With three workers, 0, 1 and 2
  // start; the start of 2 frees 1, whose result makes room for 3; the start of 3 frees 0, whose
  // result makes room for 4. That gives seven events in a known order.
  out.on_event = [](const std::string& e) {
    FakeChecks& checks = FakeChecks::get();
    if (e == "start hold_2") checks.release("hold_1");
    if (e == "start hold_3") checks.release("hold_0");
    if (e == "start hold_4") {
      for (const char* n : {"hold_2", "hold_3", "hold_4"}) checks.release(n);
    }
  };
  std::vector<CheckDescriptor> checks;
  for (const char* n : {"hold_0", "hold_1", "hold_2", "hold_3", "hold_4"}) {
    checks.push_back(check(n, noop));
  }
  ASSERT_TRUE(run(checks, 3));

  // A replacement starts as soon as any check reports, and starts follow the run-list order.
  const Events head(out.events.begin(), out.events.begin() + 7);
  EXPECT_EQ(head, (Events{"start hold_0", "start hold_1", "start hold_2", "result hold_1 ok",
                          "start hold_3", "result hold_0 ok", "start hold_4"}));
  // The last three checks are released together and may finish in any order, so their results are
  // sorted before the comparison.
  Events tail(out.events.begin() + 7, out.events.end());
  std::ranges::sort(tail);
  EXPECT_EQ(tail, (Events{"result hold_2 ok", "result hold_3 ok", "result hold_4 ok"}));
  EXPECT_LE(FakeChecks::get().max_running(), 3);
  EXPECT_EQ(state.passed, 5u);
}

TEST_F(Schedule, FailFastStopsAtTheFirstFailure) {
  // With one worker, pass_c is still waiting when fail_b reports, so it gets neither a start nor a
  // result. The run still returns success: a failed check is not an I/O error.
  ASSERT_TRUE(run({check("pass_a", noop), check("fail_b", noop), check("pass_c", noop)}, 1, true));
  EXPECT_EQ(out.events,
            (Events{"start pass_a", "result pass_a ok", "start fail_b", "result fail_b failed"}));
}

TEST_F(Schedule, FailFastInParallelAbandonsRunningChecks) {
  // hold_slow fills one of the two slots and is never released by the test, so the run can only
  // return by leaving it behind. It has a start event but no result, and neither counter includes
  // it.
  ASSERT_TRUE(
      run({check("hold_slow", noop), check("fail_b", noop), check("pass_c", noop)}, 2, true));
  EXPECT_EQ(out.events, (Events{"start hold_slow", "start fail_b", "result fail_b failed"}));
  EXPECT_EQ(state.failed, 1u);
  EXPECT_EQ(state.passed, 0u);
  // hold_slow delivers into the still open queue when the fixture releases it.
}

// However late any thread wakes: pass_q has delivered before the runner first waits, so it is
// never warned even when its instant has passed by then, and the held checks are warned at theirs.
TEST_F(Schedule, WarnsOnceForEachCheckStillRunningAtItsInstant) {
  config_.warn_after = 40ms;
  std::thread releaser;
  out.on_event = [&](const std::string& e) {
    if (e == "start hold_b") {
      // Blocks the runner inside the start event of the last check until the result of pass_q is
      // in the queue. Without this, a slow pass_q thread could still be running at 40ms and get a
      // warning of its own.
      FakeChecks::get().wait_delivered("pass_q");
    }
    // Held for several more intervals: a second warning would show.
    if (e == "timeout hold_b") {
      // Releasing only after the warning for hold_b, the last one due, means both held checks are
      // sure to pass their instants. The further 160ms is four intervals of 40ms, enough for a
      // repeated warning to appear in the log.
      releaser = std::thread([] {
        std::this_thread::sleep_for(160ms);
        FakeChecks::get().release("hold_a");
        FakeChecks::get().release("hold_b");
      });
    }
  };
  ASSERT_TRUE(run({check("hold_a", noop), check("pass_q", noop), check("hold_b", noop)}, 3));
  // The run cannot succeed unless both checks were released, so by now the thread has been started
  // and can be joined. It must be joined before the local variable is destroyed, as destroying a
  // joinable std::thread ends the program.
  releaser.join();
  EXPECT_EQ(out.only("timeout"), (Events{"timeout hold_a", "timeout hold_b"}));
  const auto at = [&](const std::string& e) { return std::ranges::find(out.events, e); };
  EXPECT_LT(at("timeout hold_a"), at("result hold_a ok"));
  EXPECT_LT(at("timeout hold_b"), at("result hold_b ok"));
}

TEST_F(Schedule, AWriteErrorStopsEverything) {
  out.fail_at = "result pass_a ok";
  const IoResult r = run({check("pass_a", noop), check("hold_b", noop), check("pass_c", noop)}, 2);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), std::error_code(EPIPE, std::system_category()));
  // The fake logs the event at which it fails, so the refused result is the last entry. pass_c
  // never takes the free slot, hold_b is left running, and passed stays 0 because the result was
  // not written.
  EXPECT_EQ(out.events, (Events{"start pass_a", "start hold_b", "result pass_a ok"}));
  EXPECT_EQ(state.passed, 0u);
}

TEST_F(Schedule, BenchmarksRunOneAtATimeAfterTheRunListAndIgnoreFailFast) {
  // Four workers and fail-fast are both on, so either could disturb the benchmarks if it applied
  // to them. The list also mixes the two sorts, to show that the benchmarks wait for the plain
  // checks.
  ASSERT_TRUE(run({bench("fail_bench", noop_bench), check("pass_a", noop),
                   bench("pass_bench", noop_bench), check("pass_b", noop)},
                  4, true, true));
  ASSERT_EQ(out.events.size(), 8u);
  // The two plain checks overlap, so their four events are sorted. The benchmark half is compared
  // in exact order: each result comes before the next start, and pass_bench runs although
  // fail_bench failed.
  Events runs(out.events.begin(), out.events.begin() + 4);
  std::ranges::sort(runs);
  EXPECT_EQ(runs, (Events{"result pass_a ok", "result pass_b ok", "start pass_a", "start pass_b"}));
  EXPECT_EQ(Events(out.events.begin() + 4, out.events.end()),
            (Events{"start fail_bench", "result fail_bench failed", "start pass_bench",
                    "result pass_bench ok"}));
}

// A check whose thread fails after it has delivered Ok.
std::expected<std::optional<Thread>, std::error_code> late_failure(const RunListEntry& entry,
                                                                   const ExecConfig&,
                                                                   ResultQueue& results,
                                                                   const ThreadStack*) {
  auto started = start_thread(
      std::string(entry.descriptor->name),
      [&results, entry] {
        set_thread_capture(std::make_shared<CaptureBuffer>());  // keeps the report quiet
        CompletedCheck done;
        done.id = entry.id;
        done.descriptor = entry.descriptor;
        // The result must be sent before the panic. The scheduler then holds an Ok outcome for a
        // thread that ends in failure, and only by looking at how the thread ended can it turn the
        // result into a failed one.
        results.send(std::move(done));
        panic("after the result");
      },
      false);
  return std::optional<Thread>(std::move(*started));
}

TEST_F(Schedule, AFailureAfterReportingSuccessFailsTheCheck) {
  const RunLists lists = build_run_lists({check("late", noop)}, false);
  config_.start = &late_failure;
  // One worker and two workers are both tried, so the late failure must be noticed in a sequential
  // and in a parallel run. Each round gets its own formatter, state and queue, so nothing carries
  // over.
  for (std::size_t workers : {1u, 2u}) {
    FakeFormatter fresh;
    RunState fresh_state;
    ResultQueue results;
    config_.workers = workers;
    ASSERT_TRUE(run_scheduled(lists, config_, fresh, fresh_state, results));
    EXPECT_EQ(fresh.events,
              (Events{"start late", "result late failed: panicked after reporting success"}));
    EXPECT_EQ(fresh_state.failed, 1u);
  }
}

}  // namespace
}  // namespace torvel
