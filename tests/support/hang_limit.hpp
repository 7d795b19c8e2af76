// How long the tests give a child process or a wait before they call it a hang. A limit only turns
// a hang into a failure, never a slow run into one, so it is set for the slowest machine the suite
// meets: a sanitizer build on two processors that the test presets' eight jobs share with other
// work. Each limit is written for an optimised build on a machine with a processor per job and
// scaled here; the same reasoning sets ctest's own limit per test in tests/CMakeLists.txt.
#pragma once

#include <sched.h>

#include <algorithm>
#include <chrono>

namespace torvel::testing {

// How many times slower a sanitizer build runs the same test, about, at the slowest.
#ifdef TORVEL_SANITIZED_BUILD
inline constexpr int kBuildSlowdown = 5;
#else
inline constexpr int kBuildSlowdown = 1;
#endif

// The test presets run this many tests at once.
inline constexpr int kParallelTests = 8;

// The processors this process may run on, as taskset or a container's cpuset restricts them.
inline int available_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) {
    return 1;
  }
  return std::max(1, CPU_COUNT(&set));
}

// `base` for this build on this machine: times the build's slowdown, and times the number of
// parallel tests that share each processor. Two processors and a sanitizer give twenty times.
inline std::chrono::milliseconds hang_limit(std::chrono::milliseconds base) {
  const int processors = available_processors();
  const int crowding = (kParallelTests + processors - 1) / processors;
  return base * (kBuildSlowdown * crowding);
}

}  // namespace torvel::testing
