#include "runner/run/run.hpp"

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/debug_str.hpp"
#include "base/fd_write.hpp"
#include "base/utf8.hpp"
#include "runner/exec/child_check.hpp"
#include "runner/options/options.hpp"
#include "runner/options/worker_count.hpp"
#include "runner/report/console_output.hpp"
#include "runner/report/writers.hpp"
#include "runner/run/all_checks.hpp"
#include "runner/run/guard.hpp"
#include "runner/run/guard_setting.hpp"
#include "runner/run/io_error.hpp"
#include "runner/run/session.hpp"
#include "runner/run/shard_setting.hpp"
#include "runtime/capture.hpp"
#include "runtime/check_context.hpp"
#include "runtime/fatal.hpp"
#include "runtime/panic.hpp"

namespace torvel {
namespace {

constexpr int kSuccess = 0;
constexpr int kFailure = 101;

// Standard error is where the runner's own problems go; if even that fails, there is nowhere
// left to say so.
void write_stderr(std::string_view text) {
  [[maybe_unused]] const IoResult written = ConsoleOutput::plain(2).write(text);
}

// Abandoned checks may still be running: no destructor of the process may race them, so the
// process ends without unwinding its statics.
[[noreturn]] void end_process(int status) {
  std::cout.flush();
  std::cerr.flush();
  std::_Exit(status);
}

// A failure that cannot be unwound aborts the process, and the check's captured output would die
// with it: take standard output and error for good, so that no result line slips in, and put the
// output there first, ahead of the runtime's report on standard error.
void runner_panic_hook(const PanicInfo& info) {
  if (info.can_unwind) return;
  if (!begin_last_words()) return;
  const CaptureHandle& capture = thread_capture();
  if (!capture) return;
  capture->write_out(last_words_output());
  static_cast<void>(capture->take());
}

// Checks' child processes inherit ignored signals, not handlers: a handler that does nothing
// keeps a vanished reader a write error here and leaves SIGPIPE at its default in them.
void ignore_sigpipe(int /*sig*/) {}

void check_arguments_are_text(const std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string text = utf8_lossy(args[i]);
    if (text != args[i]) {
      panic("argument " + std::to_string(i) + " is not valid UTF-8: " + quoted(text));
    }
  }
}

std::size_t resolve_workers(const RunOptions& options, const EnvLookup& env) {
  auto count = worker_count(options, env);
  if (auto* fatal = std::get_if<FatalSetting>(&count)) panic(fatal->message);
  return std::get<std::size_t>(count);
}

// Read when a run needs it, like the worker count; the status file exists once the split is known
// to be honoured.
std::optional<Shard> resolve_shard(const EnvLookup& env) {
  auto shard = shard_setting(env);
  if (auto* fatal = std::get_if<FatalSetting>(&shard)) {
    panic(fatal->message);
  }
  if (auto fatal = mark_shard_status(env)) {
    panic(fatal->message);
  }
  return std::get<std::optional<Shard>>(shard);
}

bool use_color(const RunOptions& options) {
  switch (options.color) {
    case ColorChoice::Always:
      return true;
    case ColorChoice::Never:
      return false;
    case ColorChoice::Auto:
      break;
  }
  return !options.no_capture && ::isatty(1) == 1;
}

// Only coloured words need the terminal description. Reading it costs an uncoloured run a good
// share of its start-up time and memory for nothing, so such a run writes in the plain form,
// which gives the same bytes.
ConsoleOutput console_for(bool color) {
  return color ? ConsoleOutput::for_stdout() : ConsoleOutput::plain(1);
}

std::unique_ptr<ReportFormatter> make_list_writer(ReportFormat format) {
  switch (format) {
    case ReportFormat::Json:
      return make_json_writer(console_for(false));
    case ReportFormat::Terse:
      return make_terse_writer({console_for(false), false, std::nullopt, 0, {}});
    case ReportFormat::Pretty:
    case ReportFormat::Junit:
      break;
  }
  return make_pretty_writer({console_for(false), false, std::nullopt, 0, {}});
}

// Benchmark names are filled to the longest registered benchmark name.
std::size_t bench_name_width(std::span<const CheckDescriptor> checks) {
  std::size_t width = 0;
  for (const CheckDescriptor& c : checks) {
    if (c.is_benchmark() && c.name.size() > width) width = c.name.size();
  }
  return width;
}

std::unique_ptr<ReportFormatter> make_run_writer(const RunOptions& options, const RunSetup& setup,
                                                 std::span<const CheckDescriptor> checks,
                                                 const EnvLookup& env, std::string_view program) {
  const std::size_t workers = setup.workers;
  switch (options.format) {
    case ReportFormat::Json:
      return make_json_writer(console_for(false), options.output_flags);
    case ReportFormat::Junit: {
      std::optional<std::pair<std::size_t, std::size_t>> shard;
      if (setup.shard) shard.emplace(setup.shard->index, setup.shard->total);
      return make_junit_writer(console_for(false), options.output_flags,
                               junit_detail_setting(env(kEnvJunitDetail), program, shard));
    }
    case ReportFormat::Pretty:
    case ReportFormat::Terse:
      break;
  }
  const bool color = use_color(options);
  WriterConfig config{console_for(color), workers >= 2, options.timing, bench_name_width(checks),
                      options.output_flags};
  return options.format == ReportFormat::Terse ? make_terse_writer(std::move(config))
                                               : make_pretty_writer(std::move(config));
}

int list_mode(const RunOptions& options, std::span<const CheckDescriptor> checks) {
  std::unique_ptr<ReportFormatter> out = make_list_writer(options.format);
  if (IoResult listed = list_checks(checks, options, *out); !listed) {
    write_stderr("error: io error when listing tests: " + io_error_debug(listed.error()) + "\n");
    return kFailure;
  }
  return kSuccess;
}

std::optional<GuardSetting> resolve_guard(const EnvLookup& env) {
  auto guard = guard_setting(env);
  if (auto* fatal = std::get_if<FatalSetting>(&guard)) panic(fatal->message);
  return std::get<std::optional<GuardSetting>>(guard);
}

// `program` is the path the process was run by, which a detailed JUnit report names its suite
// after.
int run_mode(const RunOptions& options, std::span<const CheckDescriptor> checks,
             std::string_view program, const EnvLookup& env) {
  // A guard runs no check itself: its workers arm the runtime, each for its own checks.
  const std::optional<GuardSetting> guard = resolve_guard(env);
  const bool hooked = !options.no_capture && !guard;
  const PanicHook previous = hooked ? set_panic_hook(&runner_panic_hook) : nullptr;
  if (!guard) {
    install_capture_streams();
    arm_fatal_ends();
  }

  RunSetup setup;
  if (guard) {
    setup.schedule = [&guard](const RunLists& lists, const ScheduleConfig& config,
                              ReportFormatter& out, RunState& state) {
      return run_guarded(lists, config, out, state, *guard);
    };
  }
  setup.workers = resolve_workers(options, env);
  setup.shard = resolve_shard(env);
  std::unique_ptr<ReportFormatter> out = make_run_writer(options, setup, checks, env, program);

  // Checks abandoned by a fail-fast stop or an I/O error still deliver into this queue until the
  // process ends, so it is never destroyed: not even by the exit of a process forked from a
  // check, where destroying a condition variable that the run's thread waited on would hang.
  static ResultQueue& results = *new ResultQueue;
  const std::expected<bool, std::error_code> success =
      run_checks(checks, options, *out, setup, results);

  if (hooked) set_panic_hook(previous);
  if (guard) reap_guarded_workers();
  if (!success) {
    write_stderr("error: " + io_error_debug(success.error()) + "\n");
    return kFailure;
  }
  // A thread that failed after its check had ended has said so on standard error; the run must
  // not pass over it.
  return *success && late_thread_failures() + guarded_late_failures() == 0 ? kSuccess : kFailure;
}

int run_process(int argc, char** argv, std::span<const CheckDescriptor> checks) {
  const std::vector<std::string> args(argv, argv + argc);
  check_arguments_are_text(args);

  const EnvLookup env = process_env();
  ParseResult parsed = parse_options(args, env);
  if (const auto* help = std::get_if<HelpShown>(&parsed)) {
    if (IoResult shown = ConsoleOutput::plain(1).write(help->usage); !shown) {
      write_stderr("error: " + io_error_debug(shown.error()) + "\n");
      return kFailure;
    }
    return kSuccess;
  }
  if (const auto* error = std::get_if<ParseError>(&parsed)) {
    write_stderr("error: " + error->message + "\n");
    return kFailure;
  }
  if (const auto* fatal = std::get_if<FatalSetting>(&parsed)) panic(fatal->message);

  const RunOptions& options = std::get<RunOptions>(parsed);
  // No line end: whatever standard error receives next continues the line.
  if (options.log_file) write_stderr("warning: `--logfile` is deprecated");
  return options.list ? list_mode(options, checks)
                      : run_mode(options, checks, args.empty() ? "" : args[0], env);
}

}  // namespace

void run_main(int argc, char** argv, std::span<const CheckDescriptor> checks) {
  // A check expected to end its process runs alone in a child of the executable, which is this.
  if (is_check_child()) run_as_child(checks);
  // A reader that goes away must turn into a write error and status 101, not a signal death.
  std::signal(SIGPIPE, &ignore_sigpipe);
  int status = kFailure;
  try {
    const std::expected<AllChecks, std::string> all = all_checks(checks);
    if (!all) {
      write_stderr(all.error());
      end_process(kFailure);
    }
    status = run_process(argc, argv, all->view());
  } catch (const PanicUnwind&) {
    // The runtime has already written the failure report of thread "main".
    status = kFailure;
  } catch (const std::bad_alloc&) {
    // Said without allocating: there may be no memory left to say more.
    static_cast<void>(write_all(2, "error: out of memory\n"));
    status = kFailure;
  }
  end_process(status);
}

void run_main(int argc, char** argv) {
  run_main(argc, argv, {});
}

}  // namespace torvel
