#include "runtime/panic.hpp"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <exception>
#include <mutex>

#include "base/demangle.hpp"
#include "base/fd_write.hpp"
#include "runtime/backtrace.hpp"
#include "runtime/capture.hpp"
#include "runtime/fatal.hpp"
#include "runtime/thread_name.hpp"

namespace torvel {
namespace {

std::atomic<PanicHook> g_hook{nullptr};

// The note is for the first failure of the process; later reports would only repeat it.
std::atomic<bool> g_noted{false};

// Reports that go to standard error are written one at a time, whole.
std::mutex g_stderr_lock;

// Set while this thread builds a report: a failure inside the hook or the report itself cannot be
// reported the usual way.
thread_local bool t_reporting = false;

// PanicUnwind objects of this thread alive: while one is, and an exception is in flight, this
// thread's own failure is unwinding.
thread_local int t_unwinding = 0;

constexpr std::string_view kNote =
    "note: run with `TORVEL_BACKTRACE=1` environment variable to display a backtrace\n";

std::string format_report(std::string_view message, const SourcePosition& where) {
  std::string report = "\nthread '";
  report += current_thread_name();
  report += "' (";
  report += std::to_string(::gettid());
  report += ") panicked at ";
  report += where.file;
  report += ':';
  report += std::to_string(where.line);
  report += ':';
  report += std::to_string(where.column);
  report += ":\n";
  report += message;
  report += '\n';
  return report;
}

void write_stderr(std::string_view bytes) {
  const std::lock_guard lock(g_stderr_lock);
  static_cast<void>(write_all(2, bytes));
}

[[noreturn, gnu::noinline]] void begin_panic(std::shared_ptr<const PanicPayload> payload,
                                             const std::source_location& where,
                                             const SourcePosition& shown, const void* caller) {
  if (t_reporting) {
    write_stderr("\nthread panicked while reporting a failure; aborting\n");
    std::abort();
  }
  t_reporting = true;

  // Throwing while this thread's own failure unwinds would end the process without a word; say
  // what happened first. An ordinary exception in flight is no obstacle: a failure raised and
  // caught inside its unwinding (in a destructor) never meets it.
  const bool can_unwind = t_unwinding == 0 || std::uncaught_exceptions() == 0;
  const PanicInfo info{*payload, where, can_unwind};
  if (const PanicHook hook = g_hook.load(std::memory_order_acquire)) {
    hook(info);
  }

  const std::string* text = payload->text();
  std::string report = format_report(text != nullptr ? *text : kNonTextPayload, shown);
  const BacktraceStyle style = can_unwind ? backtrace_style() : BacktraceStyle::Full;
  if (style == BacktraceStyle::Off) {
    if (!g_noted.exchange(true, std::memory_order_relaxed)) {
      report += kNote;
    }
  } else {
    report += render_backtrace(style, caller);
  }

  if (!can_unwind) {
    // Standard output and error are this thread's now; a thread holding the report lock may be
    // waiting for them for good, so the report goes out without it. Nothing is left to say when
    // the abort signal arrives.
    if (begin_last_words() || claim_standard_streams()) {
      static_cast<void>(write_all(2, report));
    }
    std::abort();
  }
  // A check that has ended keeps no more output: its late threads report on standard error.
  if (const CaptureHandle& capture = thread_capture(); !capture || !capture->append(report)) {
    write_stderr(report);
  }
  t_reporting = false;
  throw PanicUnwind(std::move(payload));
}

}  // namespace

PanicUnwind::PanicUnwind(std::shared_ptr<const PanicPayload> p)
    : payload_(std::move(p)), owner_(&t_unwinding) {
  ++t_unwinding;
}

PanicUnwind::PanicUnwind(const PanicUnwind& other)
    : payload_(other.payload_), owner_(&t_unwinding) {
  ++t_unwinding;
}

PanicUnwind& PanicUnwind::operator=(const PanicUnwind& other) {
  if (this != &other) {
    payload_ = other.payload_;
  }
  return *this;
}

// A failure handed to another thread (through a std::exception_ptr) ends there; only the thread
// that counted it counts it down.
PanicUnwind::~PanicUnwind() {
  if (owner_ == &t_unwinding) {
    --t_unwinding;
  }
}

PanicHook set_panic_hook(PanicHook hook) {
  return g_hook.exchange(hook, std::memory_order_acq_rel);
}

namespace {

SourcePosition position_of(const std::source_location& where) {
  return {where.file_name(), where.line(), where.column()};
}

}  // namespace

void panic(std::string message, std::source_location where) {
  begin_panic(std::make_shared<const PanicPayload>(std::move(message)), where, position_of(where),
              __builtin_return_address(0));
}

void panic_at(std::string message, SourcePosition shown, std::source_location where) {
  begin_panic(std::make_shared<const PanicPayload>(std::move(message)), where, shown,
              __builtin_return_address(0));
}

void panic_payload(PanicPayload payload, std::source_location where) {
  begin_panic(std::make_shared<const PanicPayload>(std::move(payload)), where, position_of(where),
              __builtin_return_address(0));
}

std::string demangled_type_name(const std::type_info& type) {
  return demangle(type.name());
}

}  // namespace torvel
