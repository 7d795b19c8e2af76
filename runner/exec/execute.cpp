#include "runner/exec/execute.hpp"

#include <cxxabi.h>

#include <exception>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

#include "base/debug_str.hpp"
#include "runtime/backtrace.hpp"
#include "runtime/bench.hpp"
#include "runtime/capture.hpp"

namespace torvel {
namespace {

using Clock = std::chrono::steady_clock;

struct Job {
  // The thread's own copy: a check that a fail-fast stop abandons may outlive the run's records.
  CheckDescriptor check;
  RunListEntry entry;
  ExecConfig config;
  ResultQueue* results;
  CaptureHandle capture;  // null without capture; the threads the check starts share it
  // Filled in by the call.
  PanicResult panicked;
  BenchSummary bench;
};

// Made on the runner's thread, buffer included, so that a quiet check's own thread allocates
// and frees nothing.
Job make_job(const RunListEntry& entry, const ExecConfig& config, ResultQueue& results) {
  Job job{*entry.descriptor, entry, config, &results, nullptr, nullptr, {}};
  if (!config.no_capture) {
    job.capture = std::make_shared<CaptureBuffer>();
  }
  return job;
}

void call_body(Job& job) {
  const CheckDescriptor& check = job.check;
  if (!check.is_benchmark()) {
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

void call_check(Job& job) {
  try {
    try {
      call_body(job);
    } catch (const PanicUnwind&) {
      throw;
    } catch (const abi::__forced_unwind&) {
      throw;
    } catch (const std::exception& e) {
      // An exception escaping a check would otherwise end the whole process; it fails the check.
      panic(std::string("check ended by an exception: ") + e.what());
    } catch (...) {
      panic("check ended by an exception of unknown type");
    }
  } catch (const PanicUnwind& unwind) {
    job.panicked = unwind.share();
  }
}

void run_job(Job& job) {
  // A check run on the runner's own thread leaves that thread's capture as it was.
  std::optional<ScopedCapture> capturing;
  if (job.capture) {
    capturing.emplace(job.capture);
  }

  std::optional<Duration> duration;
  const Clock::time_point start = job.config.timing ? Clock::now() : Clock::time_point();
  call_check(job);
  if (job.config.timing) {
    duration = std::chrono::duration_cast<Duration>(Clock::now() - start);
  }
  capturing.reset();

  CompletedCheck done;
  done.id = job.entry.id;
  done.descriptor = job.entry.descriptor;
  if (job.entry.as_benchmark && !job.panicked) {
    done.outcome.kind = CheckOutcome::Kind::Bench;
    done.outcome.bench = job.bench;
  } else {
    done.outcome = decide_outcome(job.check, job.panicked, duration, job.config.timing);
  }
  done.duration = duration;
  if (job.capture) {
    done.captured_output = job.capture->take();
  }
  job.results->send(std::move(done));
}

CheckOutcome failed_with(std::string message) {
  return {CheckOutcome::Kind::FailedWithMessage, std::move(message), {}};
}

std::string panic_mismatch(const CheckDescriptor& check, const PanicPayload& payload) {
  std::string message;
  if (const std::string* text = payload.text()) {
    message = "panic did not contain expected string\n      panic message: ";
    append_quoted(message, *text);
    message += "\n expected substring: ";
  } else {
    message = "expected panic with string value,\n found non-string value: `";
    message += payload.type_name();
    message += "`\n     expected substring: ";
  }
  append_quoted(message, check.should_panic.expected);
  return message;
}

}  // namespace

Duration critical_bound(CheckKind kind, const TimingOptions& timing) {
  switch (kind) {
    case CheckKind::Unit:
      return timing.unit.critical;
    case CheckKind::Integration:
      return timing.integration.critical;
    case CheckKind::Documentation:
      return timing.doc.critical;
    case CheckKind::Unknown:
      break;
  }
  return std::chrono::seconds(120);
}

Duration warn_bound(CheckKind kind, const TimingOptions& timing) {
  switch (kind) {
    case CheckKind::Unit:
      return timing.unit.warn;
    case CheckKind::Integration:
      return timing.integration.warn;
    case CheckKind::Documentation:
      return timing.doc.warn;
    case CheckKind::Unknown:
      break;
  }
  return std::chrono::seconds(60);
}

CheckOutcome decide_outcome(const CheckDescriptor& check, const PanicResult& panicked,
                            std::optional<Duration> duration,
                            const std::optional<TimingOptions>& timing) {
  using Mode = ShouldPanic::Mode;
  const Mode mode = check.should_panic.mode;
  if (mode == Mode::No && panicked) {
    return {CheckOutcome::Kind::Failed, {}, {}};
  }
  if (mode != Mode::No && !panicked) {
    std::string message = "test did not panic as expected";
    if (!check.source_file.empty()) {
      message += " at ";
      message += check.source_file;
      message += ':';
      message += std::to_string(check.start_line);
      message += ':';
      message += std::to_string(check.start_col);
    }
    return failed_with(std::move(message));
  }
  if (mode == Mode::YesWithMessage) {
    const std::string* text = panicked->text();
    if (text == nullptr || text->find(check.should_panic.expected) == std::string::npos) {
      return failed_with(panic_mismatch(check, *panicked));
    }
  }
  // Reaching the bound is enough: a limit is the longest a check may take, not a level to beat.
  if (timing && timing->ensure_time && duration &&
      *duration >= critical_bound(check.kind, *timing)) {
    return {CheckOutcome::Kind::TimeLimitExceeded, {}, {}};
  }
  return {};
}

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
      LastingName{check.name}, [job = make_job(entry, config, results)]() mutable { run_job(job); },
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
