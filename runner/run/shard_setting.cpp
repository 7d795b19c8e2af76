/*
 * Reads the shard split through the environment lookup and creates the status file. shard_setting
 * first settles which of the two values are set, then checks the count before the index, because
 * the index is bounded by it. mark_shard_status looks only at its own setting, so when to call it
 * is up to the caller. Both hand a bad setting back as a message instead of ending the process.
 */
#include "runner/run/shard_setting.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <system_error>

#include "runner/options/decimal.hpp"
#include "runner/run/io_error.hpp"

namespace torvel {
namespace {

std::string quoted_value(std::string_view name, std::string_view value) {
  std::string out(name);
  out += " is `";
  out += value;
  out += '`';
  return out;
}

FatalSetting missing(std::string_view unset, std::string_view set) {
  return FatalSetting{std::string(unset) + " is not set, should be set with " + std::string(set) +
                      "."};
}

}  // namespace

std::variant<std::optional<Shard>, FatalSetting> shard_setting(const EnvLookup& env) {
  const auto total_text = env(kEnvTotalShards);
  const auto index_text = env(kEnvShardIndex);
  if (!total_text && !index_text) {
    return std::optional<Shard>();
  }
  if (!total_text) {
    return missing(kEnvTotalShards, kEnvShardIndex);
  }
  if (!index_text) {
    return missing(kEnvShardIndex, kEnvTotalShards);
  }

  const auto total = options_detail::parse_decimal(*total_text);
  // select_checks takes a remainder by the count, so zero must not get through. The upper bound
  // keeps the cast to std::size_t below lossless.
  if (!total || *total == 0 || *total > SIZE_MAX) {
    return FatalSetting{quoted_value(kEnvTotalShards, *total_text) +
                        ", should be a positive integer."};
  }
  const auto index = options_detail::parse_decimal(*index_text);
  // Indexes count from 0: with a count of 4, 0 to 3 pass and 4 is refused.
  if (!index || *index >= *total) {
    return FatalSetting{quoted_value(kEnvShardIndex, *index_text) +
                        ", should be an integer below " + std::string(kEnvTotalShards) + " (" +
                        *total_text + ")."};
  }
  return std::optional<Shard>(
      Shard{static_cast<std::size_t>(*index), static_cast<std::size_t>(*total)});
}

std::optional<FatalSetting> mark_shard_status(const EnvLookup& env) {
  const auto path = env(kEnvShardStatusFile);
  if (!path) {
    return std::nullopt;
  }
  // Without O_TRUNC an existing file keeps its contents, and nothing is written to it.
  const int fd = ::open(path->c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    // errno is read first, before building the message can change it.
    const std::error_code error(errno, std::system_category());
    return FatalSetting{quoted_value(kEnvShardStatusFile, *path) +
                        ", could not be created: " + io_error_debug(error) + "."};
  }
  ::close(fd);
  return std::nullopt;
}

}  // namespace torvel
