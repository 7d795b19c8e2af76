// Checks started by the parallel scheduler's starters on reused stacks, or by the thread of the
// check before them, with the real start: each still runs on a fresh thread of its own, named
// after it, with fresh thread-locals, the runner's signal mask, floating-point environment,
// processor mask, scheduling and timer slack whatever the check before it did to its own, no
// alternate signal stack left by an earlier check, its output captured with that of the threads
// it starts, no more running than the workers, started in run-list order; and so it does when
// the system refuses the starters, or the checks, their threads.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cfenv>
#include <chrono>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fake_formatter.hpp"
#include "runner/run/schedule.hpp"
#include "runtime/assert.hpp"
#include "runtime/thread.hpp"
#include "tests/support/thread_create_hook.hpp"

namespace torvel {
namespace {

constexpr std::size_t kWorkers = 4;
constexpr std::size_t kChecks = 64;

thread_local int t_fresh = 7;
std::atomic<int> g_running{0};
std::atomic<int> g_most_running{0};
cpu_set_t g_process_mask;
int g_process_nice = 0;
sigset_t g_runner_signals;
int g_runner_slack = 0;
int g_runner_no_new_privileges = 0;
constexpr std::size_t kAlternateSize = std::size_t{64} * 1024;
std::vector<std::vector<char>> g_alternates(kChecks, std::vector<char>(kAlternateSize));
std::atomic<int> g_installed{0};

std::string os_name() {
  char buf[16] = {};
  pthread_getname_np(pthread_self(), buf, sizeof buf);
  return buf;
}

void observes_a_fresh_thread() {
  const int now = g_running.fetch_add(1) + 1;
  int most = g_most_running.load();
  while (now > most && !g_most_running.compare_exchange_weak(most, now)) {
  }
  assert_eq(t_fresh, 7);
  t_fresh = 99;  // a later check reusing this stack must not see it
  assert_eq(current_thread_name().starts_with("launch::check_"), true);
  assert_eq(os_name(), std::string(current_thread_name().substr(0, 15)));

  cpu_set_t mask;
  assert_eq(sched_getaffinity(0, sizeof mask, &mask), 0);
  assert_eq(CPU_EQUAL(&mask, &g_process_mask), true);
  assert_eq(sched_getscheduler(0), SCHED_OTHER);
  assert_eq(getpriority(PRIO_PROCESS, 0), g_process_nice);
  sigset_t signals;
  assert_eq(pthread_sigmask(SIG_BLOCK, nullptr, &signals), 0);
  assert_eq(sigismember(&signals, SIGUSR2), sigismember(&g_runner_signals, SIGUSR2));
  assert_eq(sigismember(&signals, SIGWINCH), sigismember(&g_runner_signals, SIGWINCH));
  assert_eq(std::fegetround(), FE_TONEAREST);
  assert_eq(prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0), g_runner_slack);
  assert_eq(prctl(PR_GET_NO_NEW_PRIVS, 0, 0, 0, 0), g_runner_no_new_privileges);

  // Sanitizers give every thread an alternate stack of their own, so the rule is only that none
  // of the earlier checks' stacks is still in place.
  stack_t alternate{};
  assert_eq(sigaltstack(nullptr, &alternate), 0);
  const int mine = g_installed.fetch_add(1);
  for (int i = 0; i < mine; ++i) {
    assert_eq((alternate.ss_flags & SS_DISABLE) != 0 || alternate.ss_sp != g_alternates[i].data(),
              true);
  }
  // Installed for the rest of the check, in memory that outlives the thread; the thread's own
  // stack is put back before the end, since a sanitizer's thread exit frees whatever is in place.
  stack_t left{};
  left.ss_sp = g_alternates[mine].data();
  left.ss_size = g_alternates[mine].size();
  assert_eq(sigaltstack(&left, nullptr), 0);

  std::cout << "from " << current_thread_name() << "\n";
  JoinHandle child = spawn("child", [] { std::cout << "and its child\n"; });
  join_or_panic(child);
  assert_eq(sigaltstack(&alternate, nullptr), 0);
  g_running.fetch_sub(1);

  // What a new thread would inherit from this one, changed for the rest of the check's thread:
  // a check this thread starts itself must not see any of it.
  sigset_t block;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR2);
  sigaddset(&block, SIGWINCH);
  pthread_sigmask(SIG_BLOCK, &block, nullptr);
  // Dropped when the thread ends; unblocked, it would end the process.
  if (mine % 4 == 1) pthread_kill(pthread_self(), SIGUSR2);
  std::fesetround(FE_UPWARD);
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &g_process_mask)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  sched_setaffinity(0, sizeof one, &one);
  prctl(PR_SET_TIMERSLACK, 1000000, 0, 0, 0);
  // Without the privilege to lower it again, the thread must leave the start to the runner; and
  // no thread ever clears the no-new-privileges flag.
  if (mine % 4 == 3) setpriority(PRIO_PROCESS, 0, g_process_nice + 1);
  if (mine % 4 == 2) prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
}

std::vector<std::string> g_names;
int g_refusal_by_checks = 0;

// Runs the checks with kWorkers workers: two starters, when the system grants them, and the
// runner's own thread for replacements of checks that ran `start_here_after` or longer, or with
// `hand_over` the thread of such a check itself.
void expect_every_check_on_a_fresh_thread(
    std::chrono::steady_clock::duration start_here_after = std::chrono::hours(1),
    bool hand_over = false) {
  ASSERT_EQ(sched_getaffinity(0, sizeof g_process_mask, &g_process_mask), 0);
  g_process_nice = getpriority(PRIO_PROCESS, 0);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, nullptr, &g_runner_signals), 0);
  g_runner_slack = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
  g_runner_no_new_privileges = prctl(PR_GET_NO_NEW_PRIVS, 0, 0, 0, 0);
  g_most_running = 0;
  g_installed = 0;
  std::vector<CheckDescriptor> checks;
  g_names.clear();
  g_names.reserve(kChecks);
  for (std::size_t i = 0; i < kChecks; ++i) {
    g_names.push_back("launch::check_" + std::to_string(i));
    checks.push_back(check(g_names.back(), observes_a_fresh_thread));
  }
  const RunLists lists = build_run_lists(std::move(checks), false);
  ScheduleConfig config;
  config.workers = kWorkers;
  config.start_here_after = start_here_after;
  config.hand_over = hand_over;
  config.hand_over_after = start_here_after;
  testing::FakeFormatter out;
  RunState state;
  ResultQueue results;
  ASSERT_TRUE(run_scheduled(lists, config, out, state, results));

  EXPECT_EQ(state.failed, 0u);
  for (const std::string& failure : out.failures) ADD_FAILURE() << failure;
  // Each result's event "result {name} ok" and its output, in the order they came.
  const std::vector<std::string> results_seen = out.only("result");
  ASSERT_EQ(out.outputs.size(), kChecks);
  for (std::size_t i = 0; i < kChecks; ++i) {
    const std::string& seen = results_seen[i];
    const std::string name = seen.substr(7, seen.size() - 10);
    EXPECT_EQ(out.outputs[i], "from " + name + "\nand its child\n");
  }
  EXPECT_LE(g_most_running.load(), static_cast<int>(kWorkers));
  // Every check is announced once, in run-list order, before its result.
  std::vector<std::string> starts = out.only("start");
  ASSERT_EQ(starts.size(), kChecks);
  for (std::size_t i = 0; i < kChecks; ++i) {
    EXPECT_EQ(starts[i], "start " + g_names[i]);
    const auto at = [&](const std::string& e) { return std::ranges::find(out.events, e); };
    EXPECT_LT(at(starts[i]), at("result " + g_names[i] + " ok"));
  }
}

// Counts the threads the runner's own thread (this test's) creates.
std::atomic<int> g_made_by_runner{0};
int count_runner_made(pthread_t* thread, const pthread_attr_t* attr, void* (*body)(void*),
                      void* arg) {
  if (gettid() == getpid()) ++g_made_by_runner;
  return system_thread_create()(thread, attr, body, arg);
}

TEST(Launch, EveryCheckRunsOnAFreshThreadOfItsOwn) {
  g_made_by_runner = 0;
  {
    const testing::ThreadCreateHook hook(&count_runner_made);
    expect_every_check_on_a_fresh_thread();
  }
  EXPECT_EQ(g_made_by_runner.load(), 2);  // the starters, which start every check
}

// Every replacement that finds no other result waiting is started by the runner itself.
TEST(Launch, ReplacementsTheRunnerStartsItselfRunOnFreshThreadsToo) {
  g_made_by_runner = 0;
  {
    const testing::ThreadCreateHook hook(&count_runner_made);
    expect_every_check_on_a_fresh_thread(std::chrono::steady_clock::duration::zero());
  }
  EXPECT_GT(g_made_by_runner.load(), 2);
}

// Counts the threads that check threads create, other than their own children.
std::atomic<int> g_made_by_checks{0};
int count_check_made(pthread_t* thread, const pthread_attr_t* attr, void* (*body)(void*),
                     void* arg) {
  if (current_thread_name().starts_with("launch::check_")) ++g_made_by_checks;
  return system_thread_create()(thread, attr, body, arg);
}

// Every check that ran long enough starts the next one itself, unless it cannot put back what it
// changed of its thread; whichever thread starts a check, the check sees a fresh thread.
TEST(Launch, ChecksStartedByTheCheckBeforeThemRunOnFreshThreadsToo) {
  g_made_by_checks = 0;
  {
    const testing::ThreadCreateHook hook(&count_check_made);
    expect_every_check_on_a_fresh_thread(std::chrono::steady_clock::duration::zero(), true);
  }
  EXPECT_GT(g_made_by_checks.load(), 0);
}

// Refuses the threads that check threads ask for with `g_refusal`.
int refuse_checks(pthread_t* thread, const pthread_attr_t* attr, void* (*body)(void*), void* arg) {
  if (current_thread_name().starts_with("launch::check_")) return g_refusal_by_checks;
  return system_thread_create()(thread, attr, body, arg);
}

std::atomic<int> g_ran_on_main{0};
void notes_its_thread() {
  if (current_thread_name() == "main") ++g_ran_on_main;
}

// A successor that the system refuses its thread at a resource limit runs on the runner's thread,
// as a check does whose starter was refused; every check still runs once.
TEST(Launch, ASuccessorRefusedItsThreadRunsOnTheRunnersThread) {
  g_ran_on_main = 0;
  g_refusal_by_checks = EAGAIN;
  std::vector<CheckDescriptor> checks;
  g_names.clear();
  g_names.reserve(kChecks);
  for (std::size_t i = 0; i < kChecks; ++i) {
    g_names.push_back("launch::check_" + std::to_string(i));
    checks.push_back(check(g_names.back(), notes_its_thread));
  }
  const RunLists lists = build_run_lists(std::move(checks), false);
  ScheduleConfig config;
  config.workers = kWorkers;
  config.hand_over = true;
  config.hand_over_after = std::chrono::steady_clock::duration::zero();
  testing::FakeFormatter out;
  RunState state;
  ResultQueue results;
  {
    const testing::ThreadCreateHook hook(&refuse_checks);
    ASSERT_TRUE(run_scheduled(lists, config, out, state, results));
  }
  EXPECT_EQ(state.passed, kChecks);
  EXPECT_GT(g_ran_on_main.load(), 0);
  EXPECT_EQ(out.only("start").size(), kChecks);
}

void takes_a_millisecond() {
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
}
void fails_after_a_millisecond() {
  takes_a_millisecond();
  panic("stops the run");
}

// With fail-fast, a failure stops the checks' own starts as it stops the runner's: the run ends
// at the failure, and the successors started before it are abandoned like any running check.
TEST(Launch, AFailureStopsTheRunWhoeverStartsTheChecks) {
  // Abandoned checks deliver after the run, and keep their names and records: all outlive the
  // test, made once however often it runs.
  static const auto* names = [] {
    auto* made = new std::vector<std::string>;
    for (std::size_t i = 0; i < kChecks; ++i) {
      made->push_back("launch::stop_" + std::to_string(i));
    }
    return made;
  }();
  static const RunLists* lists = [] {
    std::vector<CheckDescriptor> checks;
    for (std::size_t i = 0; i < kChecks; ++i) {
      checks.push_back(
          check((*names)[i], i == 20 ? fails_after_a_millisecond : takes_a_millisecond));
    }
    return new RunLists(build_run_lists(std::move(checks), false));
  }();
  // A queue of each run's own, since the abandoned checks of one run deliver into it later.
  static auto* queues = new std::vector<std::unique_ptr<ResultQueue>>;
  ResultQueue& results = *queues->emplace_back(std::make_unique<ResultQueue>());
  ScheduleConfig config;
  config.workers = kWorkers;
  config.fail_fast = true;
  config.hand_over = true;
  config.hand_over_after = std::chrono::steady_clock::duration::zero();
  testing::FakeFormatter out;
  RunState state;
  ASSERT_TRUE(run_scheduled(*lists, config, out, state, results));
  EXPECT_EQ(state.failed, 1u);
  EXPECT_EQ(out.events.back(), "result launch::stop_20 failed");
  EXPECT_LT(state.passed, kChecks - 1);
}

// Counts the thread creations of a run and refuses one of them.
std::atomic<int> g_creations{0};
int g_refused_creation = -1;
int g_refusal = 0;

int refuse_one(pthread_t* thread, const pthread_attr_t* attr, void* (*body)(void*), void* arg) {
  if (g_creations.fetch_add(1) == g_refused_creation) return g_refusal;
  return system_thread_create()(thread, attr, body, arg);
}

// The starters are made first, so refusing creation 0 leaves the run none, and refusing
// creation 1 leaves it one; a refused starter is never fatal, whatever the reason.
TEST(Launch, StartersTheSystemRefusesLeaveTheirWorkToTheOthers) {
  struct Case {
    int refused_creation;
    int refusal;
  };
  for (const Case c : {Case{0, EAGAIN}, Case{1, EPERM}}) {
    SCOPED_TRACE(c.refused_creation);
    g_creations = 0;
    g_refused_creation = c.refused_creation;
    g_refusal = c.refusal;
    {
      const testing::ThreadCreateHook hook(&refuse_one);
      expect_every_check_on_a_fresh_thread();
    }
    // The starters asked for up to the refused one, then each check's thread and its child.
    EXPECT_EQ(g_creations.load(), c.refused_creation + 1 + 2 * static_cast<int>(kChecks));
  }
}

}  // namespace
}  // namespace torvel
