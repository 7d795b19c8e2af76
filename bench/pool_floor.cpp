// The pool floor: the least a runner can take for work-bearing checks when it may reuse threads.
// One thread per available processor, made once, each taking the next task from one shared
// counter until none is left and writing one result line per task with a single write(2); then
// the main thread writes the summary. It breaks the rule that every check gets a fresh thread, so
// it is a bound for the runner, not a competitor: what is left between the two is the cost of the
// fresh threads and of the hand-over from one check to the next.
//
// Usage: torvel-pool-floor even|heavy-first|heavy-tailed
// Each does WORK_CHECKS tasks of the workload's rounds (bench/scale/workload.hpp), the same
// computation as the runner's work-bearing checks, from the same shared object.
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/scale/scale_check.hpp"
#include "bench/scale/workload.hpp"

namespace {

struct Shared {
  scale::Workload workload = scale::Workload::Even;
  std::atomic<std::uint32_t> next{0};
  std::atomic<std::uint32_t> passed{0};
};

void write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      std::_Exit(101);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void serve(Shared& shared) {
  for (;;) {
    const std::uint32_t index = shared.next.fetch_add(1, std::memory_order_relaxed);
    if (index >= WORK_CHECKS) {
      return;
    }
    const bool ok = scale::worked_mismatches(
                        scale::workload_rounds(shared.workload, index, SCALE_WORK_ROUNDS)) == 0;
    shared.passed.fetch_add(ok ? 1 : 0, std::memory_order_relaxed);
    char line[48];
    const int n = std::snprintf(line, sizeof line, "test scale::check_%05u ... %s\n",
                                static_cast<unsigned>(index), ok ? "ok" : "FAILED");
    write_all(std::string_view(line, static_cast<std::size_t>(n)));
  }
}

std::size_t available_processors() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0) {
    return 1;
  }
  const int n = CPU_COUNT(&set);
  return n > 0 ? static_cast<std::size_t>(n) : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const auto started = std::chrono::steady_clock::now();
  Shared shared;
  const std::string_view name = argc == 2 ? argv[1] : "";
  if (name == "even") {
    shared.workload = scale::Workload::Even;
  } else if (name == "heavy-first") {
    shared.workload = scale::Workload::HeavyFirst;
  } else if (name == "heavy-tailed") {
    shared.workload = scale::Workload::HeavyTailed;
  } else {
    std::fprintf(stderr, "usage: torvel-pool-floor even|heavy-first|heavy-tailed\n");
    return 2;
  }
  char header[40];
  const int h = std::snprintf(header, sizeof header, "\nrunning %u tests\n", WORK_CHECKS);
  write_all(std::string_view(header, static_cast<std::size_t>(h)));

  std::vector<std::thread> pool;
  const std::size_t processors = available_processors();
  pool.reserve(processors);
  for (std::size_t i = 0; i < processors; ++i) {
    pool.emplace_back(serve, std::ref(shared));
  }
  for (std::thread& t : pool) {
    t.join();
  }

  const std::uint32_t passed = shared.passed.load();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  char summary[160];
  const int n = std::snprintf(
      summary, sizeof summary,
      "\ntest result: %s. %u passed; %u failed; 0 ignored; 0 measured; 0 filtered out; "
      "finished in %.2fs\n\n",
      passed == WORK_CHECKS ? "ok" : "FAILED", passed, WORK_CHECKS - passed, seconds);
  write_all(std::string_view(summary, static_cast<std::size_t>(n)));
  return passed == WORK_CHECKS ? 0 : 101;
}
