// Checks written the way C++ libraries and their users write code: threads ended by
// pthread_exit or cancelled, OpenMP, fork, C stdio closed, reopened, rebuffered or used through
// its wide functions, threads on the smallest stack, a pool that outlives the check that made
// it, terminate handlers and stream state left behind. None of it may be what ends the run.
#include "tests/misbehaving/library_checks.hpp"

#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <deque>
#include <exception>
#include <fstream>
#include <functional>
#include <iomanip>
#include <iostream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "runtime/assert.hpp"
#include "runtime/check_table.hpp"
#include "runtime/panic.hpp"
#include "runtime/rows.hpp"

namespace misbehaving {
namespace {

// Taken before any check runs, as a library's static initialisation would.
FILE* const g_early_stdout = stdout;
// Shares the buffer std::cout has during static initialisation and keeps it even if std::cout is
// later given another. Its format flags and error state are its own.
std::ostream g_early_cout(std::cout.rdbuf());

void* exit_thread(void*) {
  std::cout << "ending by pthread_exit\n";
  pthread_exit(nullptr);
}

// The thread's own frames hold objects to destroy, as C++ code's always do.
void* exit_through_destructors(void*) {
  const std::string held(64, 'x');
  const std::vector<int> more(16, 1);
  // On glibc pthread_exit ends the thread by unwinding its stack, so it must pass through the
  // frames of std::function and then destroy held and more. The lines after it are never reached.
  std::function<void()>([] { pthread_exit(nullptr); })();
  static_cast<void>(held.size() + more.size());
  return nullptr;
}

void ends_threads_with_pthread_exit() {
  pthread_t plain{};
  TORVEL_ASSERT(pthread_create(&plain, nullptr, &exit_thread, nullptr) == 0);
  TORVEL_ASSERT(pthread_join(plain, nullptr) == 0);
  pthread_t nested{};
  TORVEL_ASSERT(pthread_create(&nested, nullptr, &exit_through_destructors, nullptr) == 0);
  TORVEL_ASSERT(pthread_join(nested, nullptr) == 0);
  std::cout << "both threads ended\n";
}

// pause is a cancellation point, and a request made before the thread gets there stays pending
// until it does, so the cancel may come at any moment after creation. The loop goes back to
// waiting if a signal handler returns.
void* wait_to_be_cancelled(void*) {
  for (;;) ::pause();
}

void cancels_a_thread() {
  pthread_t waiting{};
  TORVEL_ASSERT(pthread_create(&waiting, nullptr, &wait_to_be_cancelled, nullptr) == 0);
  TORVEL_ASSERT(pthread_cancel(waiting) == 0);
  void* result = nullptr;
  TORVEL_ASSERT(pthread_join(waiting, &result) == 0);
  // This result tells a cancelled thread from one that returned or called pthread_exit with null.
  TORVEL_ASSERT(result == PTHREAD_CANCELED);
  std::cout << "the thread was cancelled\n";
}

// Ends the thread that runs the check from inside the check, so the function never returns to its
// caller. The string is there to be destroyed on the way out.
void exits_its_own_thread() {
  const std::string held = "leaving the check's thread\n";
  std::cout << held;
  pthread_exit(nullptr);
}

// A parallel region whose team the OpenMP runtime keeps between regions and checks; without
// OpenMP the same shape by hand. Twice, since the second check meets the first one's team.
struct RegionRow {
  std::string_view name;
};
constexpr RegionRow kRegionRows[] = {{"first"}, {"second"}};

void runs_a_parallel_region(const RegionRow& /*row*/) {
  std::atomic<int> ran{0};
#ifdef _OPENMP
#pragma omp parallel num_threads(4)
  { ran.fetch_add(1); }
#else
  std::vector<std::thread> team;
  for (int i = 0; i < 4; ++i) team.emplace_back([&ran] { ran.fetch_add(1); });
  for (std::thread& t : team) t.join();
#endif
  // num_threads is only a request, so a runtime that grants a smaller team fails here. The
  // region's closing barrier, or the joins, make every increment visible before the load.
  torvel::assert_eq(ran.load(), 4);
}

void closes_stdout() {
  TORVEL_ASSERT(std::fclose(stdout) == 0);
  TORVEL_ASSERT(std::printf("into a closed stream\n") < 0);
  TORVEL_ASSERT(std::fputs("still closed\n", stdout) == EOF);
  std::fprintf(stderr, "stderr still writes\n");
}

void closes_stderr() {
  TORVEL_ASSERT(std::fclose(stderr) == 0);
  TORVEL_ASSERT(std::fprintf(stderr, "into a closed stream\n") < 0);
  std::printf("stdout still writes\n");
}

// Returns the whole file, or an empty string if it is empty or cannot be opened.
std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void reopens_stdout() {
  // An array, not a pointer to a literal, because mkstemp writes the chosen name over the X's.
  // Only the name is kept: freopen opens the file again by path.
  char path[] = "/tmp/torvel-reopened-XXXXXX";
  const int fd = ::mkstemp(path);
  TORVEL_ASSERT(fd >= 0);
  ::close(fd);
  TORVEL_ASSERT(std::freopen(path, "w", stdout) == stdout);
  std::printf("printf into the file\n");
  std::cout << "cout into the file\n";
  // Without the flush the text could still sit in the stdio buffer when the file is read back.
  // Only stdout is flushed, so the comparison also needs std::cout's text to have gone through it,
  // in order.
  std::fflush(stdout);
  const std::string text = read_file(path);
  ::unlink(path);
  // Compared after the unlink, so a mismatch leaves no file behind. stdout still writes to the
  // deleted file when the check ends.
  torvel::assert_eq(text, std::string("printf into the file\ncout into the file\n"));
}

void* print_on_a_tiny_stack(void*) {
  std::printf("a tiny thread runs\n");
  return nullptr;
}

// Returns a joinable thread that the caller must join. The attributes are destroyed before the
// assert so that a failed creation releases them too. pthread_create returns its error code rather
// than setting errno, hence rc in the message.
pthread_t start_tiny(void* (*start)(void*)) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, PTHREAD_STACK_MIN);
  pthread_t thread{};
  const int rc = pthread_create(&thread, &attr, start, nullptr);
  pthread_attr_destroy(&attr);
  TORVEL_ASSERT(rc == 0, "pthread_create: ", rc);
  return thread;
}

void starts_a_thread_on_the_smallest_stack() {
  pthread_join(start_tiny(&print_on_a_tiny_stack), nullptr);
}

void* crash_on_a_tiny_stack(void*) {
  std::printf("a tiny thread crashes\n");
  // raise signals the calling thread, so a handler without an alternate stack would have to run in
  // what is left of this minimal one.
  std::raise(SIGSEGV);
  return nullptr;
}

void crashes_on_the_smallest_stack() {
  pthread_join(start_tiny(&crash_on_a_tiny_stack), nullptr);
}

// Runs child in a forked process and returns the raw wait status, to be read with WIFEXITED,
// WIFSIGNALED and the like.
int child_status(const std::function<void()>& child) {
  // Text still buffered at the fork would be copied into the child and written a second time when
  // the child flushes.
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    child();
    // A child that returns must not carry on as a second copy of the runner. The status 99 differs
    // from the 7 expected below, so such a return is noticed.
    std::_Exit(99);
  }
  TORVEL_ASSERT(pid > 0);
  int status = 0;
  TORVEL_ASSERT(::waitpid(pid, &status, 0) == pid);
  return status;
}

void forks_children_that_end() {
  // std::exit flushes stdio, so the child's line gets out before it ends with 7.
  const int exited = child_status([] {
    std::printf("the child writes\n");
    std::exit(7);
  });
  TORVEL_ASSERT(WIFEXITED(exited) && WEXITSTATUS(exited) == 7, "status ", exited);
  const int crashed = child_status([] { std::raise(SIGSEGV); });
  TORVEL_ASSERT(WIFSIGNALED(crashed) && WTERMSIG(crashed) == SIGSEGV, "status ", crashed);
  // Expects the default ending by abort. A terminate handler that exits instead, as
  // quiet_terminate does, would fail the next assert.
  const int terminated = child_status([] { std::terminate(); });
  TORVEL_ASSERT(WIFSIGNALED(terminated) && WTERMSIG(terminated) == SIGABRT, "status ", terminated);
  std::cout << "the parent goes on\n";
}

// A pool made by one check and used by the next, as a library's global pool is.
class Pool {
 public:
  // The detached thread uses this object until the process ends, so the Pool must never be
  // destroyed. busy_ is one flag and describes one worker, so start is meant for a single call.
  void start() {
    worker_ = std::thread([this] { serve(); });
    worker_.detach();
  }
  void submit(std::function<void()> task) {
    {
      const std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    ready_.notify_one();
  }
  // Waits for the queue to empty and the running task to finish; an empty queue alone is not
  // enough, since a task leaves it before it runs. With a task queued and no worker started it
  // waits for ever, so the checks that use the pool need starts_a_pool in the same process.
  void drain() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return tasks_.empty() && !busy_; });
  }

 private:
  void serve() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return !tasks_.empty(); });
        // Taking the task and setting busy_ under one lock keeps drain from seeing an empty queue
        // and an idle worker while a task is about to run.
        task = std::move(tasks_.front());
        tasks_.pop_front();
        busy_ = true;
      }
      // Runs without the lock, so a task may itself call submit. The task object lives until the
      // end of this pass, so drain can return before its captures are destroyed.
      task();
      {
        const std::lock_guard lock(mutex_);
        busy_ = false;
      }
      idle_.notify_all();
    }
  }
  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> tasks_;
  bool busy_ = false;
  std::thread worker_;
};

Pool& pool() {
  // Allocated and never deleted, so no static destructor takes the mutex and conditions away from
  // the detached worker at exit.
  static auto* const shared = new Pool;
  return *shared;
}

void starts_a_pool() {
  std::cout << "the pool starts\n";
  pool().start();
}

void uses_the_pool() {
  std::cout << "the check's own line\n";
  pool().submit([] { std::cout << "a pool task writes\n"; });
  // Keeps this check running until the task has written its line from a thread an earlier check
  // started.
  pool().drain();
}

// A crash on the pool's thread is the pool's check's, which has ended, not this one's.
void crashes_in_the_pool() {
  std::cout << "the pool crashes\n";
  pool().submit([] { std::raise(SIGSEGV); });
  pool().drain();
}

// Two threads that crash at once: the last words come once and whole.
void crashes_on_two_threads() {
  std::cout << "two threads crash\n";
  std::atomic<int> ready{0};
  auto crash = [&ready] {
    // Each thread counts itself in and spins until the count is 2, so neither raises before both
    // are running.
    ready.fetch_add(1);
    while (ready.load() < 2) {
    }
    std::raise(SIGSEGV);
  };
  std::thread first(crash);
  std::thread second(crash);
  first.join();
  second.join();
}

// Formatting state and a redirected buffer of std::cout, used while other checks end: nothing
// another check's end does may change them under this one.
void formats_while_others_end() {
  std::ostringstream into;
  // From here std::cout writes into a local stream, so the old buffer must be back before that
  // stream is destroyed.
  std::streambuf* const before = std::cout.rdbuf(into.rdbuf());
  std::cout << std::hex << std::setfill('0');
  std::string expected;
  char line[16];
  for (int i = 0; i < 4000; ++i) {
    // setw lasts for one output and is set each time, while hex and the fill persist. For i = 255
    // both sides give 0000ff; the last value, 3999, gives 000f9f. A change of base, fill or buffer
    // from elsewhere shows up as a mismatch.
    std::cout << std::setw(6) << i << '\n';
    std::snprintf(line, sizeof line, "%06x\n", static_cast<unsigned>(i));
    expected += line;
    if (i % 64 == 0) std::this_thread::yield();
  }
  std::cout << std::dec << std::setfill(' ');
  // Restored before the assert, so a failure is not reported while std::cout still points at the
  // local stream.
  std::cout.rdbuf(before);
  TORVEL_ASSERT(into.str() == expected, "the stream's state changed while the check used it");
}

// Checks that end while formats_while_others_end runs.
struct QuickRow {
  std::string_view name;
};
constexpr QuickRow kQuickRows[] = {{"q00"}, {"q01"}, {"q02"}, {"q03"}, {"q04"}, {"q05"},
                                   {"q06"}, {"q07"}, {"q08"}, {"q09"}, {"q10"}, {"q11"},
                                   {"q12"}, {"q13"}, {"q14"}, {"q15"}};

void ends_quickly(const QuickRow& /*row*/) {
  std::this_thread::yield();
}

void unsyncs_stdio() {
  // Once unsynced, std::cout may buffer on its own, so the order of these lines relative to
  // printf's is no longer guaranteed.
  std::ios::sync_with_stdio(false);
  std::cout << "cout after unsyncing\n";
  std::printf("printf after unsyncing\n");
  std::cout << "cout again\n";
}

void buffers_stdout() {
  // Static because stdout goes on using the buffer after the function returns. Nothing here
  // flushes, so both lines may still be in it when the check ends.
  static char buffer[BUFSIZ];
  TORVEL_ASSERT(std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer) == 0);
  std::printf("buffered printf\n");
  std::fputs("buffered fputs\n", stdout);
}

void prints_with_printf() {
  std::printf("printf of the next check\n");
}

void writes_through_early_pointers() {
  std::fputs("through the early stdout\n", g_early_stdout);
  g_early_cout << "through the early cout buffer\n";
  g_early_cout.flush();
}

void uses_the_descriptors() {
  torvel::assert_eq(::fileno(stdout), 1);
  torvel::assert_eq(::fileno(stderr), 2);
  torvel::assert_eq(::isatty(::fileno(stdout)), ::isatty(1));
  const int copy = ::dup(::fileno(stdout));
  // dup returns the lowest free descriptor, so a result above 2 shows that 0, 1 and 2 are all
  // open. A failed dup gives -1 and fails here too.
  TORVEL_ASSERT(copy > 2, "dup: ", errno);
  ::close(copy);
}

// A C stream normally takes its orientation from its first use, and narrow output then fails on a
// wide one. This check mixes both on stdout and tests no return value, so only the output shows
// the result.
void prints_wide_stdio() {
  std::wprintf(L"wprintf %ls %d\n", L"\u00e9t\u00e9", 5);
  std::fwprintf(stderr, L"fwprintf to stderr\n");
  std::fputws(L"fputws \u2713\n", stdout);
  std::putwchar(L'w');
  std::fputwc(L'\n', stdout);
  std::printf("narrow after wide\n");
}

// Destructors are noexcept unless declared otherwise, so noexcept(false) is what lets the
// exception leave this one.
struct ThrowsWhenDestroyed {
  ThrowsWhenDestroyed() = default;
  ThrowsWhenDestroyed(const ThrowsWhenDestroyed&) = delete;
  ThrowsWhenDestroyed& operator=(const ThrowsWhenDestroyed&) = delete;
  // NOLINTNEXTLINE(bugprone-exception-escape): what the check is about
  ~ThrowsWhenDestroyed() noexcept(false) { throw std::runtime_error("from a thread_local"); }
};

void thread_local_throws() {
  std::thread([] {
    // Destroyed at thread exit, after the lambda has returned, so no handler in the lambda could
    // catch the exception. An exception leaving a thread_local's destructor calls std::terminate.
    thread_local ThrowsWhenDestroyed doomed;
    static_cast<void>(doomed);
    std::cout << "the thread ends\n";
  }).join();
}

// A terminate handler must not return. _Exit ends the process with status 7 without running atexit
// handlers or promising to flush stdio.
[[noreturn]] void quiet_terminate() {
  std::_Exit(7);
}

void sets_terminate() {
  // The handler is process-wide and is not put back here, so it can outlast the check.
  std::set_terminate(&quiet_terminate);
}

void fails_during_a_failure() {
  struct PanicsWhenDestroyed {
    PanicsWhenDestroyed() = default;
    PanicsWhenDestroyed(const PanicsWhenDestroyed&) = delete;
    PanicsWhenDestroyed& operator=(const PanicsWhenDestroyed&) = delete;
    // NOLINTNEXTLINE(bugprone-exception-escape): what the check is about
    ~PanicsWhenDestroyed() noexcept(false) { torvel::panic("the second failure"); }
  };
  std::cout << "before both failures\n";
  // Must be built before the panic: unwinding from the first failure destroys it, and its
  // destructor raises the second while the first is still in flight. An exception leaving a
  // destructor during unwinding would call std::terminate.
  const PanicsWhenDestroyed guard;
  torvel::panic("the first failure");
}

#include "library_checks.positions.inc"

}  // namespace

// The table is static, so the returned span stays valid after the call.
std::span<const torvel::CheckDescriptor> library_table() {
  static constexpr auto kChecks = torvel::check_table(
      kCheckPositions,  // written by the build from this file
      torvel::check("lib::ends_threads_with_pthread_exit", ends_threads_with_pthread_exit),
      torvel::check("lib::cancels_a_thread", cancels_a_thread),
      torvel::check("lib::exits_its_own_thread", exits_its_own_thread),
      torvel::rows<"lib::runs_a_parallel_region", kRegionRows, runs_a_parallel_region>(),
      torvel::check("lib::closes_stdout", closes_stdout),
      torvel::check("lib::closes_stderr", closes_stderr),
      torvel::check("lib::reopens_stdout", reopens_stdout),
      torvel::check("lib::starts_a_thread_on_the_smallest_stack",
                    starts_a_thread_on_the_smallest_stack),
      torvel::check("lib::crashes_on_the_smallest_stack", crashes_on_the_smallest_stack),
      torvel::check("lib::forks_children_that_end", forks_children_that_end),
      torvel::check("lib::starts_a_pool", starts_a_pool),
      torvel::check("lib::uses_the_pool", uses_the_pool),
      torvel::check("lib::crashes_in_the_pool", crashes_in_the_pool),
      torvel::check("lib::crashes_on_two_threads", crashes_on_two_threads),
      torvel::check("lib::formats_while_others_end", formats_while_others_end),
      torvel::rows<"lib::ends_quickly", kQuickRows, ends_quickly>(),
      torvel::check("lib::unsyncs_stdio", unsyncs_stdio),
      torvel::check("lib::buffers_stdout", buffers_stdout),
      torvel::check("lib::writes_through_early_pointers", writes_through_early_pointers),
      torvel::check("lib::uses_the_descriptors", uses_the_descriptors),
      torvel::check("lib::prints_wide_stdio", prints_wide_stdio),
      torvel::check("lib::sets_terminate", sets_terminate),
      torvel::check("lib::thread_local_throws", thread_local_throws),
      torvel::check("lib::fails_during_a_failure", fails_during_a_failure),
      // Last, so that it runs after any check above that is run with it.
      torvel::check("lib::prints_with_printf", prints_with_printf));
  // Adding or removing a table entry without updating kLibraryCheckCount stops the build here.
  static_assert(kChecks.size() == kLibraryCheckCount);
  return kChecks;
}

}  // namespace misbehaving
