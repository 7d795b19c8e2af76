#include "runner/exec/execute.hpp"

#include <cxxabi.h>

#include <exception>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

#include "runner/exec/child_check.hpp"
#include "runtime/backtrace.hpp"
#include "runtime/bench.hpp"
#include "runtime/capture.hpp"
#include "runtime/check_context.hpp"
#include "runtime/expect.hpp"
#include "runtime/skip.hpp"
#include "runtime/stream_state.hpp"

namespace torvel {
namespace {

using Clock = std::chrono::steady_clock;

struct Job {
  // The thread's own copy: a check that a fail-fast stop abandons may outlive the run's records.
  CheckDescriptor check;
  RunListEntry entry;
  ExecConfig config;
  ResultQueue* results;
  ContextHandle context;  // what the threads the check starts share with it
  CaptureHandle capture;  // the context's buffer; null without capture
  // Filled in by the call.
  PanicResult panicked;
  BenchSummary bench;
  std::shared_ptr<const std::string> skipped = nullptr;  // the reason of a torvel::skip
};

// Made on the thread that starts the check (a starter, the runner's own, or the thread of the
// check before it), buffer included, so that a quiet check's own thread allocates and frees
// nothing.
Job make_job(const RunListEntry& entry, const ExecConfig& config, ResultQueue& results) {
  Job job{*entry.descriptor, entry, config, &results, nullptr, nullptr, nullptr, {}};
  job.context = std::make_shared<CheckContext>(entry.descriptor->name);
  if (!config.no_capture) {
    job.capture = capture_of(job.context);
  }
  return job;
}

void call_body(Job& job) {
  const CheckDescriptor& check = job.check;
  if (check.expected_end != ExpectedEnd::None) {
    run_in_child(check);
  } else if (!check.is_benchmark()) {
    run_short_backtrace(check.function);
  } else if (!job.entry.as_benchmark) {
    Bencher once(false);
    run_short_backtrace(check.bench, once);
  } else {
    Bencher bencher(true);
    run_short_backtrace(check.bench, bencher);
    job.bench = {bencher.median_ns(), bencher.spread_ns(), bencher.mb_per_s()};
  }
}

// An exception has no position of its own; the check's registered one, when there is one, points
// the user at the check rather than at the runner.
[[noreturn]] void fail_by_exception(const CheckDescriptor& check, std::string message) {
  if (check.source_file.empty()) {
    panic(std::move(message));
  }
  panic_at(std::move(message), {check.source_file, check.start_line, check.start_col});
}

// A forced unwind (pthread_exit, cancellation) is caught by reference as the C++ runtime
// documents, though the object bound is the C library's and not a C++ one, which the undefined
// behaviour sanitizer's null check would take for a fault.
#define TORVEL_CATCHES_FORCED_UNWIND __attribute__((no_sanitize("null")))

TORVEL_CATCHES_FORCED_UNWIND void call_check(Job& job) {
  try {
    try {
      call_body(job);
      fail_on_expectations(*job.context, job.check);
    } catch (const PanicUnwind&) {
      throw;
    } catch (const abi::__forced_unwind&) {
      throw;
    } catch (const SkipUnwind& skip) {
      job.skipped = skip.reason();
    } catch (const std::exception& e) {
      // An exception escaping a check would otherwise end the whole process; it fails the check.
      fail_by_exception(job.check, std::string("check ended by an exception: ") + e.what());
    } catch (...) {
      fail_by_exception(job.check, "check ended by an exception of unknown type");
    }
  } catch (const PanicUnwind& unwind) {
    job.panicked = unwind.share();
  }
}

// pthread_exit or a cancellation on the check's own thread ends the check where it stands: it
// fails, and the thread goes on to its end as the C library ends it.
void fail_by_thread_end(Job& job) {
  try {
    fail_by_exception(job.check,
                      "the check's thread ended by pthread_exit or cancellation before the check "
                      "returned");
  } catch (const PanicUnwind& unwind) {
    job.panicked = unwind.share();
  }
}

void finish_job(Job& job, std::optional<ScopedCheck>& capturing, Clock::time_point start) {
  std::optional<Duration> duration;
  // Threads of the check that fail from here on are reported on their own (check_context.hpp).
  if (PanicResult thread_failure = job.context->end(); !job.panicked) {
    job.panicked = std::move(thread_failure);
  }
  if (job.config.timing) {
    duration = std::chrono::duration_cast<Duration>(Clock::now() - start);
  }
  capturing.reset();
  leave_shared_state();

  CompletedCheck done;
  done.id = job.entry.id;
  done.descriptor = job.entry.descriptor;
  if (job.skipped && !job.panicked) {
    // As a check registered ignored with that reason: no output, no duration.
    done.outcome.kind = CheckOutcome::Kind::Ignored;
    done.outcome.message = *job.skipped;
    if (job.capture) {
      static_cast<void>(job.capture->take());
    }
    job.results->send(std::move(done));
    return;
  }
  if (job.entry.as_benchmark && !job.panicked) {
    done.outcome.kind = CheckOutcome::Kind::Bench;
    done.outcome.bench = job.bench;
  } else {
    done.outcome = decide_outcome(job.check, job.panicked, duration, job.config.timing);
  }
  done.duration = duration;
  if (job.capture) {
    done.captured_output = job.capture->take();
    note_lost_output(done.outcome, job.capture->lost());
  }
  if (job.config.hand_over) {
    job.config.hand_over->delivering(job.entry, done.outcome.is_failure());
  }
  job.results->send(std::move(done));
}

TORVEL_CATCHES_FORCED_UNWIND void run_job(Job& job) {
  // Waits while an earlier check's change to the shared streams is still to be put back.
  enter_shared_state();
  // A check run on the runner's own thread without capture leaves that thread's capture as it
  // was.
  std::optional<ScopedCheck> capturing;
  capturing.emplace(job.context, job.capture ? job.capture : thread_capture());

  const Clock::time_point start = job.config.timing ? Clock::now() : Clock::time_point();
  try {
    call_check(job);
  } catch (const abi::__forced_unwind&) {
    fail_by_thread_end(job);
    finish_job(job, capturing, start);
    throw;
  }
  finish_job(job, capturing, start);
}

}  // namespace

std::expected<std::optional<Thread>, std::error_code> launch_check(const RunListEntry& entry,
                                                                   const ExecConfig& config,
                                                                   ResultQueue& results,
                                                                   const ThreadStack* stack) {
  const CheckDescriptor& check = *entry.descriptor;
  if (check.ignore || (!config.run_checks && !entry.as_benchmark)) {
    CompletedCheck done;
    done.id = entry.id;
    done.descriptor = entry.descriptor;
    done.outcome.kind = CheckOutcome::Kind::Ignored;
    results.send(std::move(done));
    return std::nullopt;
  }
  if (!config.no_capture) {
    install_capture_streams();
  }

  // The closure owns the job and goes with the thread's state, which the runner releases once it
  // has joined the thread.
  std::expected<Thread, std::error_code> started = start_thread(
      LastingName{check.name},
      [job = make_job(entry, config, results)]() mutable {
        if (job.config.hand_over) {
          job.config.hand_over->starting(job.entry);
        }
        run_job(job);
        if (job.config.hand_over) {
          job.config.hand_over->delivered(job.entry);
        }
      },
      false, stack);
  if (!started) {
    return std::unexpected(started.error());
  }
  return std::move(*started);
}

void run_check_here(const RunListEntry& entry, const ExecConfig& config, ResultQueue& results) {
  Job job = make_job(entry, config, results);
  run_job(job);
}

void after_refusal(const std::error_code& error, const RunListEntry& entry,
                   const ExecConfig& config, ResultQueue& results) {
  if (error == std::errc::resource_unavailable_try_again) {
    run_check_here(entry, config, results);
    return;
  }
  panic("failed to spawn thread to run test: " + describe_os_error(error));
}

std::optional<Thread> start_check(const RunListEntry& entry, const ExecConfig& config,
                                  ResultQueue& results) {
  std::expected<std::optional<Thread>, std::error_code> started =
      launch_check(entry, config, results, nullptr);
  if (started) {
    return std::move(*started);
  }
  after_refusal(started.error(), entry, config, results);
  return std::nullopt;
}

}  // namespace torvel
