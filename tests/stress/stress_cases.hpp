// What the stress tests share: the executables, the load the stress executable carries, and how
// a case runs it.
#pragma once

#include <chrono>
#include <cstddef>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "tests/blackbox/blackbox.hpp"
#include "tests/stress/load_report.hpp"
#include "tests/support/hang_limit.hpp"
#include "tests/support/process.hpp"

namespace stress {

using torvel::blackbox::Env;
using torvel::testing::ProcessResult;

inline const std::string kStress = TORVEL_STRESS_PATH;
inline constexpr std::size_t kLoadChecks = TORVEL_STRESS_LOAD_CHECKS;
// Registered besides the load checks: four child-thread checks and the 256 MiB check.
inline constexpr std::size_t kOtherChecks = 5;

// A run of thousands of checks takes seconds in an optimised build and minutes under a sanitizer
// on two processors; `timeout`, scaled for that by hang_limit(), only turns a hang into a failure.
inline ProcessResult run_stress(std::vector<std::string> args, Env env = {},
                                std::chrono::milliseconds timeout = std::chrono::minutes(2)) {
  return torvel::testing::run_process({.program = kStress,
                                       .args = std::move(args),
                                       .env = std::move(env),
                                       .timeout = torvel::testing::hang_limit(timeout)});
}

// Every load check, as the filter "load::" selects them.
inline LoadRun every_load_check() {
  LoadRun run;
  run.indices.resize(kLoadChecks);
  std::iota(run.indices.begin(), run.indices.end(), std::size_t{0});
  run.filtered_out = kOtherChecks;
  return run;
}

}  // namespace stress
