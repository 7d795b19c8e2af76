#include "runtime/fatal.hpp"

#include <cxxabi.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <typeinfo>

#include "base/demangle.hpp"
#include "base/fd_write.hpp"
#include "runtime/capture.hpp"
#include "runtime/check_context.hpp"
#include "runtime/sanitizer.hpp"
#include "runtime/thread_name.hpp"

namespace torvel {
namespace {

std::atomic<bool> g_armed{false};
// The run's pid: a process forked from it is another.
std::atomic<pid_t> g_run_pid{0};
// The thread that says the last words; 0 before anyone does.
std::atomic<pid_t> g_speaker{0};
std::atomic<int> g_output_fd{1};
std::atomic<LastWordsHeader> g_header{nullptr};

// The C library's exit and quick_exit, found when arming, so that a forked child that exits
// never has to look them up.
using ExitFn = void (*)(int);
ExitFn g_next_exit = nullptr;
ExitFn g_next_quick_exit = nullptr;

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// A line built without allocating, for handlers that run where the heap may be broken.
class FixedLine {
 public:
  void add(std::string_view text) {
    for (const char c : text) {
      if (size_ < sizeof(bytes_)) bytes_[size_++] = c;
    }
  }
  void add_number(std::uint64_t value) {
    char digits[20];
    std::size_t n = 0;
    do {
      digits[n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    while (n > 0) add({&digits[--n], 1});
  }
  void add_signed(int value) {
    if (value < 0) {
      add("-");
      add_number(static_cast<std::uint64_t>(-static_cast<std::int64_t>(value)));
    } else {
      add_number(static_cast<std::uint64_t>(value));
    }
  }
  [[nodiscard]] std::string_view text() const { return {bytes_, size_}; }

 private:
  char bytes_[1024];
  std::size_t size_ = 0;
};

// One of each, for the one thread that says the last words.
FixedLine g_cause;
FixedLine g_line;

std::string_view signal_cause(int sig) {
  switch (sig) {
    case SIGSEGV:
      return "received signal SIGSEGV (invalid memory reference)";
    case SIGBUS:
      return "received signal SIGBUS (bus error)";
    case SIGFPE:
      return "received signal SIGFPE (erroneous arithmetic operation)";
    case SIGILL:
      return "received signal SIGILL (illegal instruction)";
    case SIGABRT:
      return "received signal SIGABRT (aborted)";
    default:
      return "received a fatal signal";
  }
}

// A fault within reach of the stack pointer is the stack running out.
bool is_stack_overflow(int sig, const siginfo_t* info, const void* context) {
#if defined(__x86_64__)
  if (sig != SIGSEGV || context == nullptr) return false;
  const auto* uc = static_cast<const ucontext_t*>(context);
  const auto sp = static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RSP]);
  const auto addr = reinterpret_cast<std::uintptr_t>(info->si_addr);
  constexpr std::uintptr_t kReach = std::uintptr_t{64} << 10;
  return addr < sp + kReach && addr + kReach > sp;
#else
  static_cast<void>(sig);
  static_cast<void>(info);
  static_cast<void>(context);
  return false;
#endif
}

// Whether this process is the run that armed the fatal ends. A child made by fork() is disarmed by
// its fork handler; one made without fork handlers (vfork, clone) shares the flag, and its pid
// tells. For the rare paths only: it costs a system call.
bool in_the_run() {
  return g_armed.load(std::memory_order_acquire) &&
         ::getpid() == g_run_pid.load(std::memory_order_relaxed);
}

// Dies by `sig` with its default action: raised again, it is delivered as soon as the handler
// returns, and a fault that returns there happens again anyway.
void die_by(int sig) {
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(sig, &fallback, nullptr);
  ::raise(sig);
}

void on_fatal_signal(int sig, siginfo_t* info, void* context) {
  if (!in_the_run()) {
    die_by(sig);
    return;
  }
  const pid_t self = ::gettid();
  pid_t speaker = 0;
  if (g_speaker.compare_exchange_strong(speaker, self, std::memory_order_acq_rel)) {
    if (claim_standard_streams()) {
      write_last_words(is_stack_overflow(sig, info, context) ? "overflowed its stack (SIGSEGV)"
                                                             : signal_cause(sig));
    }
  } else if (speaker != self) {
    // Another thread is speaking; it ends the process once it has.
    wait_for_the_end();
  }
  die_by(sig);
}

void on_terminate() {
  if (!in_the_run()) {
    // What the C++ runtime's own handler does: name the exception, then abort.
    __gnu_cxx::__verbose_terminate_handler();
  }
  if (begin_last_words()) {
    g_cause.add("called std::terminate");
    const std::type_info* type = abi::__cxa_current_exception_type();
    if (type == nullptr) {
      g_cause.add(" without an active exception");
    } else {
      g_cause.add(": uncaught exception of type '");
      g_cause.add(demangle(type->name()));
      g_cause.add("'");
      try {
        throw;
      } catch (const std::exception& e) {
        g_cause.add(": ");
        g_cause.add(e.what());
      } catch (...) {  // NOLINT(bugprone-empty-catch): no std::exception, its type is all there is
      }
    }
    write_last_words(g_cause.text());
  } else if (g_speaker.load(std::memory_order_acquire) != ::gettid()) {
    wait_for_the_end();
  }
  // Not abort() first: a thread waiting in the handler above may hold abort's own lock.
  die_by(SIGABRT);
  std::abort();
}

ExitFn find_exit(const char* name) {
  return reinterpret_cast<ExitFn>(next_definition(name));
}

[[noreturn]] void forward_exit(ExitFn found, const char* name, int status) {
  const ExitFn next = found != nullptr ? found : find_exit(name);
  if (next != nullptr) next(status);
  ::_exit(status);
}

void disarm_in_child() {
  g_armed.store(false, std::memory_order_relaxed);
  forget_check_after_fork();
}

}  // namespace

void arm_fatal_ends() {
  if (g_run_pid.load(std::memory_order_relaxed) != 0) return;
  g_run_pid.store(::getpid(), std::memory_order_relaxed);
  g_next_exit = find_exit("exit");
  g_next_quick_exit = find_exit("quick_exit");
  ::pthread_atfork(nullptr, nullptr, &disarm_in_child);
  // The handler stays for every thread that dies, so that each one that comes while another
  // speaks waits rather than dying at once by the default action.
  struct sigaction action {};
  action.sa_sigaction = &on_fatal_signal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (const int sig : kFatalSignals) ::sigaction(sig, &action, nullptr);
  std::set_terminate(&on_terminate);
  g_armed.store(true, std::memory_order_release);
}

std::terminate_handler armed_terminate_handler() {
  return &on_terminate;
}

void set_last_words_output(int fd) {
  g_output_fd.store(fd, std::memory_order_relaxed);
}

void set_last_words_header(LastWordsHeader header) {
  g_header.store(header, std::memory_order_relaxed);
}

int last_words_output() {
  return g_output_fd.load(std::memory_order_relaxed);
}

bool fatal_ends_armed() {
  return g_armed.load(std::memory_order_acquire);
}

bool begin_last_words() {
  if (!in_the_run()) return false;
  pid_t speaker = 0;
  if (!g_speaker.compare_exchange_strong(speaker, ::gettid(), std::memory_order_acq_rel)) {
    return false;
  }
  return claim_standard_streams();
}

void wait_for_the_end() {
  for (;;) ::pause();
}

void write_last_words(std::string_view cause) {
  const ContextHandle* check = current_check();
  if (const LastWordsHeader header = g_header.load(std::memory_order_relaxed)) {
    header(check != nullptr ? (*check)->name() : std::string_view(), cause);
  }
  if (const CaptureHandle& capture = thread_capture()) capture->write_out(last_words_output());
  g_line.add("\nthread '");
  g_line.add(current_thread_name());
  g_line.add("' (");
  g_line.add_number(static_cast<std::uint64_t>(::gettid()));
  g_line.add(")");
  if (check != nullptr) {
    g_line.add((*check)->ended() ? " of ended check '" : " of check '");
    g_line.add((*check)->name());
    g_line.add("'");
  }
  g_line.add(" ");
  g_line.add(cause);
  g_line.add("\n");
  static_cast<void>(write_all(2, g_line.text()));
}

void end_run_by_exit(std::string_view call, int status) {
  if (begin_last_words()) {
    g_cause.add("called ");
    g_cause.add(call);
    g_cause.add("(");
    g_cause.add_signed(status);
    g_cause.add(") while checks were running; the run ends with status 101");
    write_last_words(g_cause.text());
    ::_exit(101);
  }
  // Another thread is already ending the process; the speaker itself exiting from its own last
  // words has nothing left to say.
  if (g_speaker.load(std::memory_order_acquire) == ::gettid()) ::_exit(101);
  wait_for_the_end();
}

}  // namespace torvel

// exit() and quick_exit() of the whole process, in front of the C library's. While checks run
// they would destroy what running threads use and could end a failing run with status 0. Both
// are declared to not return by the C library's header already, which is where the attribute
// has to stand.
extern "C" void exit(int status) noexcept {
  if (torvel::in_the_run()) torvel::end_run_by_exit("exit", status);
  torvel::forward_exit(torvel::g_next_exit, "exit", status);
}

extern "C" void quick_exit(int status) noexcept {
  if (torvel::in_the_run()) torvel::end_run_by_exit("quick_exit", status);
  torvel::forward_exit(torvel::g_next_quick_exit, "quick_exit", status);
}
