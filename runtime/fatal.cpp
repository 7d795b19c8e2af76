#include "runtime/fatal.hpp"

#include <cxxabi.h>
#include <dlfcn.h>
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
#include "runtime/thread.hpp"

namespace torvel {
namespace {

std::atomic<bool> g_armed{false};
std::atomic<bool> g_spoken{false};
std::atomic<int> g_output_fd{1};
std::atomic<LastWordsHeader> g_header{nullptr};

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

void on_fatal_signal(int sig, siginfo_t* info, void* context) {
  if (begin_last_words()) {
    write_last_words(is_stack_overflow(sig, info, context) ? "overflowed its stack (SIGSEGV)"
                                                           : signal_cause(sig));
  }
  // The handler was reset on entry: the signal raised again is delivered with its default action
  // as soon as this returns, and a fault that returns here would happen again anyway.
  ::raise(sig);
}

void on_terminate() {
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
  }
  std::abort();
}

[[noreturn]] void forward_exit(const char* name, int status) {
  using ExitFn = void (*)(int);
  const auto next = reinterpret_cast<ExitFn>(::dlsym(RTLD_NEXT, name));
  if (next != nullptr) next(status);
  ::_exit(status);
}

}  // namespace

// The sanitizers give every thread a signal stack of their own and take it back as the thread
// ends, which fails once the stack pointer has descended into ours (it lives in the thread's
// start routine's frame); their builds keep theirs.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TORVEL_OWN_SIGNAL_STACK 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TORVEL_OWN_SIGNAL_STACK 0
#endif
#endif
#ifndef TORVEL_OWN_SIGNAL_STACK
#define TORVEL_OWN_SIGNAL_STACK 1
#endif

void use_signal_stack(SignalStack& stack) {
  if (!TORVEL_OWN_SIGNAL_STACK || !g_armed.load(std::memory_order_relaxed)) return;
  stack_t alt{};
  alt.ss_sp = stack.bytes;
  alt.ss_size = sizeof(stack.bytes);
  ::sigaltstack(&alt, nullptr);
}

void arm_fatal_ends() {
  if (g_armed.exchange(true)) return;
  struct sigaction action {};
  action.sa_sigaction = &on_fatal_signal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (const int sig : kFatalSignals) ::sigaction(sig, &action, nullptr);
  std::set_terminate(&on_terminate);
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
  return g_armed.load(std::memory_order_relaxed);
}

bool begin_last_words() {
  if (g_spoken.exchange(true, std::memory_order_acq_rel)) return false;
  return claim_standard_streams();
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
    g_line.add(" of check '");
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
  // Another thread is already ending the process.
  for (;;) ::pause();
}

}  // namespace torvel

// exit() and quick_exit() of the whole process, in front of the C library's. While checks run
// they would destroy what running threads use and could end a failing run with status 0. Both
// are declared to not return by the C library's header already, which is where the attribute
// has to stand.
extern "C" void exit(int status) noexcept {
  if (torvel::fatal_ends_armed()) torvel::end_run_by_exit("exit", status);
  torvel::forward_exit("exit", status);
}

extern "C" void quick_exit(int status) noexcept {
  if (torvel::fatal_ends_armed()) torvel::end_run_by_exit("quick_exit", status);
  torvel::forward_exit("quick_exit", status);
}
