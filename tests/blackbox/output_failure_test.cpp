// Standard output that cannot be written: the runner says so on standard error and ends with 101,
// never by a signal, so that a closed pipe in a user's shell pipeline gives a clear status.
#include <string>
#include <vector>

#include "tests/blackbox/blackbox.hpp"

namespace torvel::blackbox {
namespace {

TEST(OutputFailure, RunAndListEndWithAnErrorLine) {
  struct Case {
    std::vector<std::string> args;
    StdoutMode mode;
    std::string prefix;
  };
  const Case cases[] = {
      {{}, StdoutMode::ClosedPipe, "error: "},
      {{"--test-threads", "1"}, StdoutMode::DevFull, "error: "},
      {{"-q"}, StdoutMode::DevFull, "error: "},
      {{"--list"}, StdoutMode::ClosedPipe, "error: io error when listing tests: "},
      {{"--list", "-q"}, StdoutMode::DevFull, "error: io error when listing tests: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "default" : c.args.front() + " " + c.prefix);
    const ProcessResult r = run(kSelfcheck, c.args, {}, c.mode);
    EXPECT_FALSE(r.signal.has_value()) << describe(r);
    EXPECT_EQ(r.exit_status, 101) << describe(r);
    EXPECT_TRUE(r.err.starts_with(c.prefix)) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line expected: " << r.err;
  }
}

}  // namespace
}  // namespace torvel::blackbox
