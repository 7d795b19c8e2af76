// A failure that cannot be unwound ends the process by the abort signal; what the check had
// written so far must still reach standard output first, or the user would never see it.
#include <signal.h>

#include <string>
#include <vector>

#include "tests/blackbox/fixture_cases.hpp"

namespace torvel::blackbox {
namespace {

TEST(FixtureAbort, DoublePanicAbortsAfterWritingTheCapturedOutput) {
  for (const char* threads : {"1", "2"}) {
    SCOPED_TRACE(threads);
    const ProcessResult r = run(kFixture, {"--ignored", "--exact", "fixture::double_panic_aborts",
                                           "--test-threads", threads});
    EXPECT_EQ(r.signal, SIGABRT) << describe(r);
    EXPECT_FALSE(r.exit_status.has_value());
    // A serial run has already written the line's prefix; a parallel one writes lines whole.
    const std::string prefix =
        running(1) + (threads[0] == '1' ? "test fixture::double_panic_aborts ... " : "");
    // The first failure's report was captured, with the process's one note line.
    std::vector<std::string> found;
    EXPECT_EQ(
        masked(r.out, &found),
        prefix + report("fixture::double_panic_aborts", "first failure") + std::string(kNote));
    // The second one's report follows on standard error, then its backtrace.
    std::vector<std::string> found_err;
    const std::string err = masked(r.err, &found_err);
    EXPECT_TRUE(
        err.starts_with(report("fixture::double_panic_aborts", "failed again while unwinding")))
        << err;
    if (!found_err.empty()) {
      found.push_back(found_err.front());
    }
    expect_fixture_positions(found, {"\"first failure\"", "\"failed again while unwinding\""});
  }
}

}  // namespace
}  // namespace torvel::blackbox
