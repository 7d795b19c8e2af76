/*
 * Listing and running share one path: open the log if asked, select checks in registration order,
 * then drive the report writer while a state object gathers counts for its closing call. The log
 * comes first, so failing to create it ends the call before anything is reported. A later I/O
 * error returns at once and skips the closing call.
 */
#include "runner/run/session.hpp"

#include <string>
#include <string_view>
#include <utility>

#include "runner/run/select.hpp"
#include "runner/run/shuffle.hpp"

namespace torvel {

IoResult list_checks(std::span<const CheckDescriptor> checks, const RunOptions& options,
                     ReportFormatter& out) {
  DiscoveryState state;
  if (options.log_file) {
    auto log = LogFile::create(*options.log_file);
    if (!log) return std::unexpected(log.error());
    state.log.emplace(std::move(*log));
  }
  if (IoResult r = out.discovery_start(); !r) return r;
  // No shard is passed, so a listing shows the whole selection even where a run would take only a
  // share.
  for (const CheckDescriptor& check : select_checks(checks, options)) {
    const std::string_view kind = check.is_benchmark() ? "benchmark" : "test";
    ++(check.is_benchmark() ? state.benchmarks : state.tests);
    // Counted on top of its kind: an ignored benchmark raises both benchmarks and ignored.
    if (check.ignore) ++state.ignored;
    if (IoResult r = out.check_discovered(check, kind); !r) return r;
    if (state.log) {
      std::string line(kind);
      line += ' ';
      line += check.name;
      line += '\n';
      if (IoResult r = state.log->append(line); !r) return r;
    }
  }
  return out.discovery_finish(state);
}

std::expected<bool, std::error_code> run_checks(std::span<const CheckDescriptor> checks,
                                                const RunOptions& options, ReportFormatter& out,
                                                const RunSetup& setup, ResultQueue& results) {
  RunState state;
  if (options.log_file) {
    auto log = LogFile::create(*options.log_file);
    if (!log) return std::unexpected(log.error());
    state.log.emplace(std::move(*log));
  }
  const auto started = std::chrono::steady_clock::now();

  RunLists lists =
      build_run_lists(select_checks(checks, options, setup.shard), options.run_benchmarks);
  // Checks of other shards count as filtered out too: with 10 registered, 7 kept by the filters
  // and shard 0 of 2, 4 run and this is 6.
  state.filtered_out = checks.size() - lists.size();

  const std::optional<std::uint64_t> seed =
      decide_shuffle_seed(options, std::chrono::system_clock::now());
  state.total = lists.size();
  if (IoResult r = out.run_start(state.total, seed); !r) return std::unexpected(r.error());
  // Only the run list is reordered; benchmarks keep selection order.
  if (seed) shuffle_run_list(lists.run, *seed);

  ScheduleConfig schedule;
  schedule.workers = setup.workers;
  schedule.fail_fast = options.fail_fast;
  schedule.exec = {options.no_capture, options.run_checks, options.timing, nullptr};
  schedule.warn_after = setup.warn_after;
  schedule.start = setup.start;
  // A guarded run's workers report each start to the guard, which must know what runs when a
  // worker dies, so only an unguarded run lets checks start their successors.
  schedule.hand_over = !setup.schedule && out.starts_silently();
  IoResult ran = setup.schedule ? setup.schedule(lists, schedule, out, state)
                                : run_scheduled(lists, schedule, out, state, results);
  // A fail-fast stop is not an error here, so it still reaches run_finish.
  if (!ran) return std::unexpected(ran.error());

  state.run_duration =
      std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now() - started);
  return out.run_finish(state);
}

}  // namespace torvel
