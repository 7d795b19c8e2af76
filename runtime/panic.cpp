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
#include "runtime/thread.hpp"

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

constexpr std::string_view kNote =
    "note: run with `TORVEL_BACKTRACE=1` environment variable to display a backtrace\n";

std::string format_report(std::string_view message, const std::source_location& where) {
  std::string report = "\nthread '";
  report += current_thread_name();
  report += "' (";
  report += std::to_string(::gettid());
  report += ") panicked at ";
  report += where.file_name();
  report += ':';
  report += std::to_string(where.line());
  report += ':';
  report += std::to_string(where.column());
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
                                             const void* caller) {
  if (t_reporting) {
    write_stderr("\nthread panicked while reporting a failure; aborting\n");
    std::abort();
  }
  t_reporting = true;

  // Throwing while an exception is in flight on this thread would end the process without a
  // word; say what happened first.
  const bool can_unwind = std::uncaught_exceptions() == 0;
  const PanicInfo info{*payload, where, can_unwind};
  if (const PanicHook hook = g_hook.load(std::memory_order_acquire)) {
    hook(info);
  }

  const std::string* text = payload->text();
  std::string report = format_report(text != nullptr ? *text : kNonTextPayload, where);
  const BacktraceStyle style = can_unwind ? backtrace_style() : BacktraceStyle::Full;
  if (style == BacktraceStyle::Off) {
    if (!g_noted.exchange(true, std::memory_order_relaxed)) {
      report += kNote;
    }
  } else {
    report += render_backtrace(style, caller);
  }

  const CaptureHandle& capture = thread_capture();
  if (can_unwind && capture) {
    capture->append(report);
  } else {
    write_stderr(report);
  }
  t_reporting = false;
  if (!can_unwind) {
    std::abort();
  }
  throw PanicUnwind(std::move(payload));
}

}  // namespace

PanicHook set_panic_hook(PanicHook hook) {
  return g_hook.exchange(hook, std::memory_order_acq_rel);
}

void panic(std::string message, std::source_location where) {
  begin_panic(std::make_shared<const PanicPayload>(std::move(message)), where,
              __builtin_return_address(0));
}

void panic_payload(PanicPayload payload, std::source_location where) {
  begin_panic(std::make_shared<const PanicPayload>(std::move(payload)), where,
              __builtin_return_address(0));
}

std::string demangled_type_name(const std::type_info& type) {
  return demangle(type.name());
}

}  // namespace torvel
