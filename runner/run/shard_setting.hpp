// The split of a run across machines, as distributed test systems and CI matrix jobs hand it to a
// test binary: the shard count and this machine's index, and a file whose creation tells the
// caller that the split was honoured.
#pragma once

#include <optional>
#include <string_view>
#include <variant>

#include "runner/options/options.hpp"
#include "runner/run/select.hpp"

namespace torvel {

inline constexpr std::string_view kEnvTotalShards = "TEST_TOTAL_SHARDS";
inline constexpr std::string_view kEnvShardIndex = "TEST_SHARD_INDEX";
inline constexpr std::string_view kEnvShardStatusFile = "TEST_SHARD_STATUS_FILE";

// No shard when neither count nor index is set. Both must be set together, the count a positive
// integer and the index an integer below it; anything else is returned as the failure message.
[[nodiscard]] std::variant<std::optional<Shard>, FatalSetting> shard_setting(const EnvLookup& env);

// Creates the status file when its setting names one (an existing file is kept as it is). A file
// that cannot be created is returned as the failure message.
[[nodiscard]] std::optional<FatalSetting> mark_shard_status(const EnvLookup& env);

}  // namespace torvel
