// The worker count, the process environment and the escaping of echoed arguments.
#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>

#include <vector>

#include "runner/options/one_line.hpp"
#include "runner/options/options.hpp"
#include "runner/options/worker_count.hpp"
#include "tests/options/fake_env.hpp"

namespace torvel {
namespace {

using testing::FakeEnv;

// The setting holds a value that would be fatal if it were parsed, so a count of 3 proves that
// test_threads is used first. The empty read list shows further that the lookup was not even asked
// for the setting.
TEST(WorkerCount, TestThreadsWinsAndTheSettingIsThenUnread) {
  FakeEnv env(testing::Settings{{std::string(kEnvTestThreads), "bogus"}});
  RunOptions options;
  options.test_threads = 3;
  const auto count = worker_count(options, env.lookup());
  ASSERT_TRUE(std::holds_alternative<std::size_t>(count));
  EXPECT_EQ(std::get<std::size_t>(count), 3u);
  EXPECT_TRUE(env.read().empty());
}

// A leading plus sign and leading zeros are accepted, so "+12" gives 12 and "0007" gives 7. A
// setting that is present but empty is an error, not the same as an absent one, and a blank before
// the digit is not trimmed. The last bad value is 2^64, one more than a 64-bit size_t can hold, so
// overflow must be reported rather than wrapped to 0.
TEST(WorkerCount, TheSettingMustBeAPositiveInteger) {
  const struct {
    std::string value;
    std::size_t count;
  } good[] = {{"1", 1}, {"+12", 12}, {"0007", 7}};
  for (const auto& row : good) {
    SCOPED_TRACE(row.value);
    FakeEnv env(testing::Settings{{std::string(kEnvTestThreads), row.value}});
    const auto count = worker_count(RunOptions{}, env.lookup());
    ASSERT_TRUE(std::holds_alternative<std::size_t>(count));
    EXPECT_EQ(std::get<std::size_t>(count), row.count);
  }
  for (const std::string bad : {"0", "+0", "", "-1", "two", " 2", "18446744073709551616"}) {
    SCOPED_TRACE(bad);
    FakeEnv env(testing::Settings{{std::string(kEnvTestThreads), bad}});
    const auto count = worker_count(RunOptions{}, env.lookup());
    ASSERT_TRUE(std::holds_alternative<FatalSetting>(count));
    // The message repeats the value unchanged between the backquotes, so the empty setting shows
    // up as an empty pair.
    EXPECT_EQ(std::get<FatalSetting>(count).message,
              "TORVEL_TEST_THREADS is `" + bad + "`, should be a positive integer.");
  }
}

// Restricting this thread to one processor must be seen: a container or taskset limit is the
// number of checks that can truly run at once.
TEST(WorkerCount, HonoursARestrictedProcessorSet) {
  cpu_set_t saved;
  if (sched_getaffinity(0, sizeof saved, &saved) != 0) {
    GTEST_SKIP() << "more processors than a fixed-size set holds";
  }
  // The lowest permitted processor need not be 0: with a permitted set of {2, 3} the loop stops at
  // 2. Pinning to a processor outside the saved set could be refused.
  int first = 0;
  while (!CPU_ISSET(first, &saved)) {
    ++first;
  }
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  FakeEnv env;
  // The count is only stored here and is checked after the saved set is back, because a failing
  // ASSERT returns at once and would leave the thread pinned for later tests.
  const auto restricted = worker_count(RunOptions{}, env.lookup());
  ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
  FakeEnv env2;
  const auto full = worker_count(RunOptions{}, env2.lookup());

  ASSERT_TRUE(std::holds_alternative<std::size_t>(restricted));
  EXPECT_EQ(std::get<std::size_t>(restricted), 1u);
  ASSERT_TRUE(std::holds_alternative<std::size_t>(full));
  // The expected count comes from the saved set, not from the machine's total, so the test also
  // holds when it is itself run under a limit.
  EXPECT_EQ(std::get<std::size_t>(full), static_cast<std::size_t>(CPU_COUNT(&saved)));
}

TEST(ProcessEnv, InvalidUtf8CountsAsUnset) {
  const char* name = "TORVEL_OPTIONS_TEST_SETTING";
  const struct {
    const char* value;  // null: unset
    std::optional<std::string> seen;
  } rows[] = {
      {nullptr, std::nullopt},
      {"", ""},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"\xff", std::nullopt},
      {"a\xc3", std::nullopt},             // cut short
      {"\xc0\xaf", std::nullopt},          // overlong
      {"\xed\xa0\x80", std::nullopt},      // surrogate
      {"\xf4\x90\x80\x80", std::nullopt},  // beyond U+10FFFF
  };
  // The lookup is made once, before the loop changes the variable, so it has to read the
  // environment at each call and not keep a copy from its creation.
  const EnvLookup env = process_env();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.value ? row.value : "<unset>");
    if (row.value) {
      ASSERT_EQ(setenv(name, row.value, 1), 0);
    } else {
      ASSERT_EQ(unsetenv(name), 0);
    }
    EXPECT_EQ(env(name), row.seen);
  }
  unsetenv(name);
}

// Control characters, DEL, U+0080 to U+009F and the two Unicode separators are escaped. The
// neighbours just outside, U+00A0 and U+2027, pass unchanged and mark the edges of those ranges.
// Quotes, backslashes and bytes that are not valid UTF-8 also pass through as they are. The row
// with the NUL gives its length of 3, since a plain literal would end at the first byte.
TEST(OneLine, EscapesOnlyWhatCouldBreakTheLine) {
  const struct {
    std::string in;
    std::string out;
  } rows[] = {
      {"plain 'text' \\ \"q\"", "plain 'text' \\ \"q\""},
      {"a\nb\rc\td", "a\\nb\\rc\\td"},
      {std::string("\0\x1b\x7f", 3), "\\u{0}\\u{1b}\\u{7f}"},
      {"\xc2\x85 \xc2\x9f \xc2\xa0", "\\u{85} \\u{9f} \xc2\xa0"},
      {"\xe2\x80\xa8\xe2\x80\xa9\xe2\x80\xa7", "\\u{2028}\\u{2029}\xe2\x80\xa7"},
      {"\xff\xc2", "\xff\xc2"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.in);
    EXPECT_EQ(options_detail::one_line(row.in), row.out);
  }
}

}  // namespace
}  // namespace torvel
