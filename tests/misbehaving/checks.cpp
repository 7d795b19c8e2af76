// Checks written the way ordinary C++ is written, with no regard for the runner: standard
// threads, C stdio, exit, terminate, crashes. Each one is run on its own by the black-box tests.
#include "tests/misbehaving/checks.hpp"

#include <pthread.h>
#include <sys/wait.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <iomanip>
#include <iostream>
#include <locale>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "runtime/assert.hpp"
#include "runtime/check_table.hpp"
#include "runtime/panic.hpp"
#include "tests/misbehaving/memory_limit.hpp"

namespace misbehaving {
namespace {

void threads_print() {
  std::cout << "check starts\n";
  std::thread([] { std::cout << "from std::thread\n"; }).join();
  std::jthread([] { std::cerr << "from std::jthread\n"; }).join();
  std::async(std::launch::async, [] { std::cout << "from std::async\n"; }).get();
  pthread_t raw{};
  pthread_create(
      &raw, nullptr,
      [](void*) -> void* {
        std::cout << "from pthread_create\n";
        return nullptr;
      },
      nullptr);
  pthread_join(raw, nullptr);
  std::vector<std::thread> pool;
  for (int i = 0; i < 4; ++i) {
    pool.emplace_back(
        [] { std::thread([] { std::cout << "from a pool's grandchild\n"; }).join(); });
  }
  for (std::thread& t : pool) t.join();
}

void stdio_prints() {
  std::printf("printf %d\n", 1);
  std::puts("puts");
  std::fputs("fputs\n", stdout);
  std::fwrite("fwrite\n", 1, 7, stdout);
  std::putchar('!');
  std::putchar('\n');
  std::fprintf(stderr, "to stderr\n");
  std::cout << "cout between\n";
  std::wcout << L"wide \u00e9\n";
  std::thread([] { std::printf("printf on a thread\n"); }).join();
  std::printf("no line end");
}

void thread_fails() {
  std::cout << "before the thread\n";
  std::thread([] { torvel::assert_eq(1, 2); }).join();
  std::cout << "after the thread\n";
}

void async_fails() {
  std::async(std::launch::async, [] { torvel::panic("async gave up"); }).get();
}

void calls_exit() {
  std::cout << "leaving early\n";
  std::exit(3);
}

void calls_exit_from_thread() {
  std::thread([] {
    std::cout << "a thread leaves\n";
    std::exit(0);
  }).join();
}

void calls_quick_exit() {
  std::cout << "leaving quickly\n";
  std::quick_exit(0);
}

void raises_sigsegv() {
  std::cout << "about to crash\n";
  std::raise(SIGSEGV);
}

// volatile keeps the recursion from becoming a loop.
int recurse(int depth) {
  if (depth < 0) return 0;
  volatile char frame[256];
  frame[0] = static_cast<char>(depth);
  return recurse(depth + 1) + frame[0];
}

void overflows_stack() {
  std::cout << "recursing\n";
  std::cout << recurse(0);
}

void aborts() {
  std::cout << "about to abort\n";
  std::abort();
}

[[noreturn, gnu::noinline]] void throw_runtime_error() {
  throw std::runtime_error("nowhere to go");
}

void throws_through_noexcept() noexcept {
  std::cout << "about to terminate\n";
  throw_runtime_error();
}

void terminates() {
  throws_through_noexcept();
}

struct FailsQuietlyWhenDestroyed {
  FailsQuietlyWhenDestroyed() = default;
  FailsQuietlyWhenDestroyed(const FailsQuietlyWhenDestroyed&) = delete;
  FailsQuietlyWhenDestroyed& operator=(const FailsQuietlyWhenDestroyed&) = delete;
  ~FailsQuietlyWhenDestroyed() {
    try {
      torvel::panic("caught inside a destructor");
    } catch (const torvel::PanicUnwind&) {
    }
  }
};

// A failure raised and caught while an ordinary exception unwinds is no failure during a failure.
void fails_while_an_exception_unwinds() {
  try {
    const FailsQuietlyWhenDestroyed guard;
    throw std::invalid_argument("ordinary");
  } catch (const std::invalid_argument&) {
  }
  torvel::panic("the real failure");
}

void panics_with_std_string() {
  torvel::panic_with(std::string("owned text"));
}

void panics_with_c_string() {
  torvel::panic_with("literal text");
}

void panics_with_string_view() {
  torvel::panic_with(std::string_view("viewed text"));
}

void throws_out_of_range() {
  static_cast<void>(std::string("short").at(10));
}

// exec resets handled signals to their default, but keeps ignored ones ignored.
void child_sees_default_sigpipe() {
  const int status = std::system("kill -s PIPE $$");
  if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGPIPE) {
    torvel::panic("the child process ignored SIGPIPE");
  }
}

// A megabyte in lines of 64 bytes: far more than a pipe holds.
void prints_a_megabyte() {
  for (int i = 0; i < 16384; ++i) {
    std::cout << std::string(63, static_cast<char>('a' + i % 26)) << '\n';
  }
}

// Far more than the capture may grow to under the limit, in lines of 64 bytes, then more once the
// limit is lifted: the streams must still write.
void prints_under_a_memory_limit() {
  const std::string line = std::string(63, 'x') + '\n';
  misbehaving::refuse_allocations_over(std::size_t{64} << 10);
  for (int i = 0; i < 16384; ++i) {
    std::cout << line;
  }
  misbehaving::refuse_allocations_over(0);
  std::cout << "cout still writes\n";
  std::printf("printf still writes\n");
}

void exhausts_the_runners_memory() {
  misbehaving::refuse_allocations_on_the_main_thread();
}

struct Thousands final : std::numpunct<char> {
  [[nodiscard]] char do_thousands_sep() const override { return ','; }
  [[nodiscard]] std::string do_grouping() const override { return "\3"; }
};

// What a check may leave on the shared streams; the next check must see none of it.
void leaves_stream_state() {
  std::cout << std::hex << std::showbase << std::setfill('*') << std::setprecision(2) << std::left
            << std::setw(9);
  std::cout.imbue(std::locale(std::locale::classic(), new Thousands));
  std::cout.setstate(std::ios::badbit);
  std::wcout << std::hex;
  std::cerr << std::scientific;
  std::clog.exceptions(std::ios::badbit);
}

void prints_numbers() {
  std::cout << 255 << ' ' << 1234567 << ' ' << 3.14159265 << ' ' << std::setw(4) << 7 << '\n';
  std::wcout << 255 << L'\n';
  std::cerr << 0.5 << '\n';
  std::printf("%d\n", 255);
}

// A thread that outlives its check, never joined by it, and fails once the next check lets it.
std::thread g_outliving;
std::atomic<bool> g_may_fail{false};

void leaves_a_thread_behind() {
  std::cout << "leaving a thread behind\n";
  g_outliving = std::thread([] {
    while (!g_may_fail.load()) {
      std::this_thread::yield();
    }
    torvel::panic("failed after its check");
  });
}

void lets_the_thread_fail() {
  g_may_fail.store(true);
  g_outliving.join();
}

void passes() {}

#include "checks.positions.inc"

}  // namespace

std::span<const torvel::CheckDescriptor> registration_table() {
  static constexpr auto kChecks = torvel::check_table(
      kCheckPositions,  // written by the build from this file
      torvel::check("wild::threads_print", threads_print),
      torvel::check("wild::stdio_prints", stdio_prints),
      torvel::check("wild::thread_fails", thread_fails),
      torvel::check("wild::async_fails", async_fails),
      torvel::check("wild::calls_exit", calls_exit),
      torvel::check("wild::calls_exit_from_thread", calls_exit_from_thread),
      torvel::check("wild::calls_quick_exit", calls_quick_exit),
      torvel::check("wild::raises_sigsegv", raises_sigsegv),
      torvel::check("wild::overflows_stack", overflows_stack),
      torvel::check("wild::aborts", aborts), torvel::check("wild::terminates", terminates),
      torvel::check("wild::fails_while_an_exception_unwinds", fails_while_an_exception_unwinds),
      torvel::check("wild::panics_with_std_string", panics_with_std_string)
          .expect_panic("owned text"),
      torvel::check("wild::panics_with_c_string", panics_with_c_string)
          .expect_panic("literal text"),
      torvel::check("wild::panics_with_string_view", panics_with_string_view)
          .expect_panic("viewed text"),
      torvel::check("wild::throws_out_of_range", throws_out_of_range),
      torvel::check("wild::child_sees_default_sigpipe", child_sees_default_sigpipe),
      torvel::check("wild::prints_a_megabyte", prints_a_megabyte),
      torvel::check("wild::prints_under_a_memory_limit", prints_under_a_memory_limit),
      torvel::check("wild::exhausts_the_runners_memory", exhausts_the_runners_memory),
      torvel::check("wild::leaves_stream_state", leaves_stream_state),
      torvel::check("wild::prints_numbers", prints_numbers),
      torvel::check("wild::leaves_a_thread_behind", leaves_a_thread_behind),
      torvel::check("wild::lets_the_thread_fail", lets_the_thread_fail),
      torvel::check("wild::passes", passes));
  static_assert(kChecks.size() == kCheckCount);
  return kChecks;
}

}  // namespace misbehaving
