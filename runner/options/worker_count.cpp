#include "runner/options/worker_count.hpp"

#include <sched.h>

#include <cerrno>
#include <cstdint>

#include "runner/options/decimal.hpp"

namespace torvel {

namespace {

// The processors this process may run on: a CPU set restricted by the scheduler (taskset, a
// container's cpuset) is honoured. The set grows until the kernel's mask fits, so machines with
// more processors than the fixed-size set holds are counted in full.
std::size_t available_processors() {
  for (int slots = 1024; slots <= (1 << 22); slots *= 2) {
    cpu_set_t* set = CPU_ALLOC(slots);
    if (set == nullptr) {
      break;
    }
    const std::size_t size = CPU_ALLOC_SIZE(slots);
    CPU_ZERO_S(size, set);
    if (sched_getaffinity(0, size, set) == 0) {
      const int count = CPU_COUNT_S(size, set);
      CPU_FREE(set);
      return count > 0 ? static_cast<std::size_t>(count) : 1;
    }
    const bool too_small = errno == EINVAL;
    CPU_FREE(set);
    if (!too_small) {
      break;
    }
  }
  return 1;
}

}  // namespace

std::variant<std::size_t, FatalSetting> worker_count(const RunOptions& options,
                                                     const EnvLookup& env) {
  if (options.test_threads) {
    return *options.test_threads;
  }
  if (const auto setting = env(kEnvTestThreads)) {
    const auto count = options_detail::parse_decimal(*setting);
    if (!count || *count == 0 || *count > SIZE_MAX) {
      return FatalSetting{std::string(kEnvTestThreads) + " is `" + *setting +
                          "`, should be a positive integer."};
    }
    return static_cast<std::size_t>(*count);
  }
  return available_processors();
}

}  // namespace torvel
