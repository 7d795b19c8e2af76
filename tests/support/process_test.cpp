// The harness must itself be trustworthy: a runner that loses bytes or statuses would make every
// black-box test lie.
#include "tests/support/process.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>

#include "tests/support/hang_limit.hpp"

namespace torvel::testing {
namespace {

ProcessResult sh(std::string script, StdoutMode mode = StdoutMode::Pipe,
                 std::vector<std::pair<std::string, std::string>> env = {}) {
  ProcessRequest request;
  request.program = "/bin/sh";
  request.args = {"-c", std::move(script)};
  request.env = std::move(env);
  request.stdout_mode = mode;
  return run_process(request);
}

TEST(RunProcess, CapturesBothStreamsExitStatusAndExactEnvironment) {
  const ProcessResult r = sh("printf 'out\\0put'; printf err >&2; env | sort; exit 7",
                             StdoutMode::Pipe, {{"ONLY_THIS", "1"}});
  EXPECT_EQ(r.exit_status, 7);
  EXPECT_FALSE(r.signal.has_value());
  EXPECT_EQ(r.err, "err");
  // A shell may add PWD and the like; nothing of this process's environment but PATH leaks in.
  EXPECT_EQ(r.out.substr(0, 7), std::string("out\0put", 7));
  EXPECT_NE(r.out.find("ONLY_THIS=1\n"), std::string::npos);
  EXPECT_NE(r.out.find("PATH="), std::string::npos);
  EXPECT_EQ(r.out.find("HOME="), std::string::npos);
}

TEST(RunProcess, DrainsLargeOutputOnBothStreamsWithoutDeadlock) {
  const ProcessResult r =
      sh("i=0; while [ $i -lt 2000 ]; do echo 0123456789012345678901234567890123456789; echo e "
         ">&2; i=$((i+1)); done");
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out.size(), 2000u * 41u);
  EXPECT_EQ(r.err.size(), 2000u * 2u);
}

TEST(RunProcess, ReportsTheTerminatingSignal) {
  const ProcessResult r = sh("kill -ABRT $$");
  EXPECT_FALSE(r.exit_status.has_value());
  EXPECT_EQ(r.signal, SIGABRT);
}

TEST(RunProcess, StdinIsEmpty) {
  EXPECT_EQ(sh("wc -c").out, "0\n");
}

TEST(RunProcess, TerminalModeGivesATtyAndKeepsBytesUntranslated) {
  const ProcessResult tty = sh("test -t 1 && printf 'tty\\n'", StdoutMode::Terminal);
  EXPECT_EQ(tty.exit_status, 0);
  EXPECT_EQ(tty.out, "tty\n");  // no "\r\n": the terminal is raw
  EXPECT_EQ(sh("test -t 1 || printf 'not a tty'").out, "not a tty");
}

TEST(RunProcess, FailingStandardOutputModes) {
  // SIGPIPE has its default action in the child, as under a shell.
  EXPECT_EQ(sh("echo x", StdoutMode::ClosedPipe).signal, SIGPIPE);
  const ProcessResult full = sh("echo x || echo failed >&2", StdoutMode::DevFull);
  EXPECT_EQ(full.exit_status, 0);
  EXPECT_NE(full.err.find("failed"), std::string::npos);
}

// What the child wrote before the kill is kept. A loaded machine may delay the child's first
// write past any limit, and a kill that comes first shows nothing, so the limit doubles until
// the write has come before it (or a hang's limit has passed, when the harness lost it).
TEST(RunProcess, KillsAChildThatRunsPastTheTimeout) {
  ProcessRequest request;
  request.program = "/bin/sh";
  request.args = {"-c", "echo started; exec sleep 3600"};
  ProcessResult r;
  for (request.timeout = std::chrono::milliseconds(300);; request.timeout *= 2) {
    r = run_process(request);
    ASSERT_TRUE(r.timed_out);
    ASSERT_EQ(r.signal, SIGKILL);
    if (!r.out.empty() || request.timeout > hang_limit(std::chrono::seconds(30))) {
      break;
    }
  }
  EXPECT_EQ(r.out, "started\n");
}

}  // namespace
}  // namespace torvel::testing
