/*
 * Checks how a shard is read from environment variables and how the shard status file is created.
 * A map stands in for the environment, so each case states all its variables and the process
 * environment is not touched. Reading gives either an optional shard or a fatal setting with its
 * message, while marking the status gives a value only on failure.
 */
#include "runner/run/shard_setting.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

namespace torvel {
namespace {

// The closure owns the map, so the lookup stays valid after the argument is gone. std::less<>
// allows the search by string_view without building a string.
EnvLookup env_of(std::map<std::string, std::string, std::less<>> values) {
  return [values = std::move(values)](std::string_view name) -> std::optional<std::string> {
    const auto it = values.find(name);
    // Unset differs from set but empty, and the two lead to different messages.
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

TEST(ShardSetting, AbsentWithoutEitherVariable) {
  // The status file variable does not turn sharding on by itself.
  const auto shard = shard_setting(env_of({{"TEST_SHARD_STATUS_FILE", "x"}}));
  ASSERT_TRUE(std::holds_alternative<std::optional<Shard>>(shard));
  EXPECT_FALSE(std::get<std::optional<Shard>>(shard).has_value());
}

TEST(ShardSetting, ReadsIndexAndTotal) {
  const auto shard =
      shard_setting(env_of({{"TEST_TOTAL_SHARDS", "+7"}, {"TEST_SHARD_INDEX", "6"}}));
  ASSERT_TRUE(std::holds_alternative<std::optional<Shard>>(shard));
  const std::optional<Shard>& read = std::get<std::optional<Shard>>(shard);
  ASSERT_TRUE(read.has_value());
  // Indexes count from zero, so 6 is the highest one allowed for a total of 7. The total was read
  // from "+7", so a leading plus is accepted.
  EXPECT_EQ(read->index, 6u);
  EXPECT_EQ(read->total, 7u);
}

TEST(ShardSetting, IllFormedValuesAreFatal) {
  struct Case {
    std::map<std::string, std::string, std::less<>> env;
    const char* message;
  };
  // 99999999999999999999 is above the 64-bit limit of about 1.8e19 and gets the same message as
  // text that is no number. With a total of 3 the valid indexes are 0 to 2, so 3 and -1 are
  // refused, and so is a leading space. Either variable without the other is fatal too.
  const Case cases[] = {
      {{{"TEST_TOTAL_SHARDS", "two"}, {"TEST_SHARD_INDEX", "0"}},
       "TEST_TOTAL_SHARDS is `two`, should be a positive integer."},
      {{{"TEST_TOTAL_SHARDS", "0"}, {"TEST_SHARD_INDEX", "0"}},
       "TEST_TOTAL_SHARDS is `0`, should be a positive integer."},
      {{{"TEST_TOTAL_SHARDS", ""}, {"TEST_SHARD_INDEX", "0"}},
       "TEST_TOTAL_SHARDS is ``, should be a positive integer."},
      {{{"TEST_TOTAL_SHARDS", "99999999999999999999"}, {"TEST_SHARD_INDEX", "0"}},
       "TEST_TOTAL_SHARDS is `99999999999999999999`, should be a positive integer."},
      {{{"TEST_TOTAL_SHARDS", "3"}, {"TEST_SHARD_INDEX", "3"}},
       "TEST_SHARD_INDEX is `3`, should be an integer below TEST_TOTAL_SHARDS (3)."},
      {{{"TEST_TOTAL_SHARDS", "3"}, {"TEST_SHARD_INDEX", "-1"}},
       "TEST_SHARD_INDEX is `-1`, should be an integer below TEST_TOTAL_SHARDS (3)."},
      {{{"TEST_TOTAL_SHARDS", "3"}, {"TEST_SHARD_INDEX", " 1"}},
       "TEST_SHARD_INDEX is ` 1`, should be an integer below TEST_TOTAL_SHARDS (3)."},
      {{{"TEST_SHARD_INDEX", "0"}},
       "TEST_TOTAL_SHARDS is not set, should be set with TEST_SHARD_INDEX."},
      {{{"TEST_TOTAL_SHARDS", "2"}},
       "TEST_SHARD_INDEX is not set, should be set with TEST_TOTAL_SHARDS."},
  };
  for (const Case& c : cases) {
    const auto shard = shard_setting(env_of(c.env));
    ASSERT_TRUE(std::holds_alternative<FatalSetting>(shard)) << c.message;
    EXPECT_EQ(std::get<FatalSetting>(shard).message, c.message);
  }
}

TEST(ShardStatus, CreatesTheNamedFileAndKeepsAnExistingOne) {
  // Without the variable there is nothing to create, and that is no error.
  EXPECT_FALSE(mark_shard_status(env_of({})).has_value());

  // The process id keeps test processes running at the same time out of each other's directory.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("torvel-shard-status-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "status").string();
  EXPECT_FALSE(mark_shard_status(env_of({{"TEST_SHARD_STATUS_FILE", path}})).has_value());
  EXPECT_TRUE(std::filesystem::exists(path));
  // The file exists by now, and marking it again must still succeed.
  EXPECT_FALSE(mark_shard_status(env_of({{"TEST_SHARD_STATUS_FILE", path}})).has_value());

  // The parent directory "no" does not exist, so creation fails with error 2, which the message
  // must quote.
  const std::string missing = (dir / "no" / "status").string();
  const auto fatal = mark_shard_status(env_of({{"TEST_SHARD_STATUS_FILE", missing}}));
  ASSERT_TRUE(fatal.has_value());
  EXPECT_EQ(fatal->message, "TEST_SHARD_STATUS_FILE is `" + missing +
                                "`, could not be created: os error 2 (No such file or directory).");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace torvel
