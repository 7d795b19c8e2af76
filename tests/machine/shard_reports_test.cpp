// A run split across machines by the shard settings: every selected check runs in exactly one
// shard, the split follows registration order, and each shard's counts are its own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/machine/run_reports.hpp"
#include "tests/support/mask.hpp"
#include "tests/support/source_lines.hpp"

namespace torvel::testing {
namespace {

const std::string kFixture = FIXTURE_PROGRAM;
constexpr std::size_t kRegistered = 20;

// Every fixture check but the one that aborts the process and the two that sleep.
const std::vector<std::string> kQuickChecks = {"--skip",  "double_panic", "--skip",
                                               "runs_61", "--skip",       "sleeps"};

using Env = std::vector<std::pair<std::string, std::string>>;

// The fixture's names hold no quote or backslash, so the member is found without a JSON reader.
std::string name_in(std::string_view line) {
  constexpr std::string_view kKey = R"("name": ")";
  const std::size_t start = line.find(kKey) + kKey.size();
  return std::string(line.substr(start, line.find('"', start) - start));
}

// The first failure of each process carries the backtrace note, so which result has it depends on
// how the checks were split and in which order they finished.
std::string without_note(std::string line) {
  constexpr std::string_view kNote =
      "note: run with `TORVEL_BACKTRACE=1` environment variable to display a backtrace\\n";
  if (const std::size_t at = line.find(kNote); at != std::string::npos) {
    line.erase(at, kNote.size());
  }
  return line;
}

struct JsonRun {
  std::multiset<std::string> results;  // the result lines, durations and thread ids normalised
  std::vector<std::string> names;      // the checks with a result line, in arrival order
  std::string suite;                   // the suite line, as written
};

JsonRun run_json(const Env& env) {
  std::vector<std::string> args = {"--format", "json"};
  args.insert(args.end(), kQuickChecks.begin(), kQuickChecks.end());
  const ProcessResult r = run_gated(kFixture, args, env);
  EXPECT_TRUE(r.exit_status == 0 || r.exit_status == 101) << describe(r);
  JsonRun run;
  for (const std::string& line : lines_of(r.out)) {
    if (line.starts_with(R"({ "type": "suite", "event": "started")")) continue;
    if (line.starts_with(R"({ "type": "suite")")) {
      run.suite = line;
    } else if (line.starts_with(R"({ "type": "test", "name": )")) {
      run.results.insert(without_note(normalise(line)));
      run.names.push_back(name_in(line));
    }
  }
  return run;
}

// The selected checks in registration order, as the listing names them.
std::vector<std::string> selected_in_order() {
  std::vector<std::string> args = {"--list", "--format", "json"};
  args.insert(args.end(), kQuickChecks.begin(), kQuickChecks.end());
  const ProcessResult r = run_gated(kFixture, args);
  EXPECT_EQ(r.exit_status, 0) << describe(r);
  std::vector<std::string> names;
  for (const std::string& line : lines_of(r.out)) {
    if (line.starts_with(R"({ "type": "test")")) names.push_back(name_in(line));
  }
  return names;
}

// A member of the suite line, whose layout the JSON writer tests fix.
std::string count(std::string_view suite, std::string_view key) {
  const std::string member = "\"" + std::string(key) + "\": ";
  const std::size_t at = suite.find(member);
  if (at == std::string_view::npos) return "(no " + std::string(key) + ")";
  const std::size_t start = at + member.size();
  std::string value(suite.substr(start, suite.find_first_of(",}", start) - start));
  std::erase(value, '"');
  std::erase(value, ' ');
  return value;
}

TEST(Shards, TogetherRunEveryCheckOnceAndEachTakesEveryNthInRegistrationOrder) {
  const JsonRun whole = run_json({});
  const std::vector<std::string> order = selected_in_order();
  ASSERT_EQ(order.size(), whole.names.size());

  for (const std::size_t total : {1U, 2U, 3U, 7U, 25U}) {
    std::multiset<std::string> united;
    std::size_t passed = 0;
    std::size_t failed = 0;
    std::size_t ignored = 0;
    for (std::size_t index = 0; index < total; ++index) {
      SCOPED_TRACE("shard " + std::to_string(index) + " of " + std::to_string(total));
      const JsonRun shard = run_json({{"TEST_TOTAL_SHARDS", std::to_string(total)},
                                      {"TEST_SHARD_INDEX", std::to_string(index)}});
      std::set<std::string> expected;
      for (std::size_t i = index; i < order.size(); i += total) expected.insert(order[i]);
      EXPECT_EQ(std::set<std::string>(shard.names.begin(), shard.names.end()), expected);
      EXPECT_EQ(shard.names.size(), expected.size());
      united.insert(shard.results.begin(), shard.results.end());

      const std::size_t shard_passed = std::stoul(count(shard.suite, "passed"));
      const std::size_t shard_failed = std::stoul(count(shard.suite, "failed"));
      const std::size_t shard_ignored = std::stoul(count(shard.suite, "ignored"));
      EXPECT_EQ(shard_passed + shard_failed + shard_ignored, expected.size()) << shard.suite;
      EXPECT_EQ(count(shard.suite, "filtered_out"), std::to_string(kRegistered - expected.size()));
      EXPECT_EQ(count(shard.suite, "event"), shard_failed == 0 ? "ok" : "failed");
      passed += shard_passed;
      failed += shard_failed;
      ignored += shard_ignored;
    }
    SCOPED_TRACE(std::to_string(total) + " shards");
    EXPECT_EQ(united, whole.results);
    EXPECT_EQ(std::to_string(passed), count(whole.suite, "passed"));
    EXPECT_EQ(std::to_string(failed), count(whole.suite, "failed"));
    EXPECT_EQ(std::to_string(ignored), count(whole.suite, "ignored"));
  }
}

// The status file tells the caller that the split was honoured; a listing names every selected
// check whatever the split, so that a discovery step sees them all, and creates no status file.
TEST(Shards, RunCreatesTheStatusFileAndListingIgnoresTheSplit) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("torvel-shard-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string status = (dir / "status").string();
  const Env env = {
      {"TEST_TOTAL_SHARDS", "2"}, {"TEST_SHARD_INDEX", "1"}, {"TEST_SHARD_STATUS_FILE", status}};

  const ProcessResult listed = run_gated(kFixture, {"--list", "--format", "json"}, env);
  EXPECT_EQ(listed.exit_status, 0) << describe(listed);
  EXPECT_EQ(listed.out, run_gated(kFixture, {"--list", "--format", "json"}).out);
  EXPECT_FALSE(std::filesystem::exists(status));

  const ProcessResult ran =
      run_gated(kFixture, {"--format", "json", "--exact", "fixture::passes_quietly"}, env);
  EXPECT_EQ(ran.exit_status, 0) << describe(ran);
  EXPECT_TRUE(std::filesystem::exists(status));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace torvel::testing
