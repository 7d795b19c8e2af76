// A check that skips itself while it runs is reported in every format as the check registered
// ignored with the same reason, its output dropped.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/blackbox/blackbox.hpp"

namespace torvel::blackbox {
namespace {

const std::string kSkip = TORVEL_SKIP_FIXTURE_PATH;

TEST(SkipAtRunTime, ReadsAsARegisteredIgnoreInEveryFormat) {
  struct Row {
    std::vector<std::string> args;
    std::string out;
  };
  const Row rows[] = {
      {{},
       running(2) +
           "test skip::at_run_time ... ignored, no board attached\n"
           "test skip::when_registered ... ignored, no board attached\n\n" +
           summary(true, 0, 0, 2, 0) + "\n"},
      {{"-q"}, running(2) + "ii\n" + summary(true, 0, 0, 2, 0) + "\n"},
      {{"-Z", "unstable-options", "--format", "json"},
       "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 2 }\n"
       "{ \"type\": \"test\", \"event\": \"started\", \"name\": \"skip::at_run_time\" }\n"
       "{ \"type\": \"test\", \"name\": \"skip::at_run_time\", \"event\": \"ignored\", "
       "\"message\": \"no board attached\" }\n"
       "{ \"type\": \"test\", \"event\": \"started\", \"name\": \"skip::when_registered\" }\n"
       "{ \"type\": \"test\", \"name\": \"skip::when_registered\", \"event\": \"ignored\", "
       "\"message\": \"no board attached\" }\n"
       "{ \"type\": \"suite\", \"event\": \"ok\", \"passed\": 0, \"failed\": 0, \"ignored\": 2, "
       "\"measured\": 0, \"filtered_out\": 0, \"exec_time\": N }\n"},
      {{"-Z", "unstable-options", "--format", "junit"},
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><testsuites><testsuite name=\"test\" "
       "package=\"test\" id=\"0\" errors=\"0\" failures=\"0\" tests=\"2\" skipped=\"2\" "
       "><system-out/><system-err/></testsuite></testsuites>\n"},
      // Asked to run ignored checks, the registered one runs; the other still skips itself.
      {{"--include-ignored"},
       running(2) +
           "test skip::at_run_time ... ignored, no board attached\n"
           "test skip::when_registered ... ok\n\n" +
           summary(true, 1, 0, 1, 0) + "\n"},
  };
  // In this process, and in a guarded run's worker, which sends the reason to the guard.
  for (const char* guard : {"0", "1"}) {
    for (const Row& row : rows) {
      std::vector<std::string> args = row.args;
      args.insert(args.end(), {"--test-threads", "1"});
      Env env = kGateEnv;
      env.emplace_back("TORVEL_TEST_GUARD", guard);
      expect_run(run(kSkip, args, env), 0, row.out, "");
    }
  }
}

}  // namespace
}  // namespace torvel::blackbox
