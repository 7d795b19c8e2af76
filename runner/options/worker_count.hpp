// How many checks a run keeps running at once.
#pragma once

#include <cstddef>
#include <variant>

#include "runner/options/options.hpp"

namespace torvel {

// test_threads, else the worker-count setting, else the processors this process may run on. An
// invalid setting is returned as the failure message.
[[nodiscard]] std::variant<std::size_t, FatalSetting> worker_count(const RunOptions& options,
                                                                   const EnvLookup& env);

}  // namespace torvel
