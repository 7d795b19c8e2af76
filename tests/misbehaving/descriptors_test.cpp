// Standard streams and paths as a user's shell or a parent process may hand them over: closed,
// non-blocking, a FIFO as the log. None may hang the run, send the report into the log, or turn a
// failed write into a pass.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "tests/blackbox/blackbox.hpp"
#include "tests/misbehaving/library_checks.hpp"
#include "tests/misbehaving/run_misbehaving.hpp"

namespace torvel::blackbox {
namespace {

constexpr std::string_view kWarning = "warning: `--logfile` is deprecated";

class Descriptors : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("torvel-descriptors-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  [[nodiscard]] std::string path(const char* leaf) const { return (dir_ / leaf).string(); }
  static std::string read(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  static ProcessResult selfcheck(std::vector<std::string> args, StdoutMode mode,
                                 bool close_stderr = false) {
    ProcessRequest request;
    request.program = kSelfcheck;
    request.args = std::move(args);
    request.stdout_mode = mode;
    request.close_stderr = close_stderr;
    return run_process(request);
  }

 private:
  std::filesystem::path dir_;
};

// The log must not become descriptor 1: the report would go into it and the run would pass.
TEST_F(Descriptors, ClosedStdoutStaysAWriteErrorWithALog) {
  const std::string log = path("run.log");
  for (const bool list : {false, true}) {
    SCOPED_TRACE(list ? "list" : "run");
    std::vector<std::string> args = {"--logfile", log};
    if (list) args.emplace_back("--list");
    const ProcessResult r = selfcheck(args, StdoutMode::Closed);
    EXPECT_EQ(r.exit_status, 101) << describe(r);
    EXPECT_EQ(r.err, std::string(kWarning) +
                         "error: " + (list ? "io error when listing tests: " : "") +
                         "os error 9 (Bad file descriptor)\n");
    EXPECT_EQ(read(log), "");
  }
}

// Nor descriptor 2: the warning and any error line would land in the log.
TEST_F(Descriptors, ClosedStderrKeepsTheLogToItsLines) {
  const std::string log = path("run.log");
  const ProcessResult r =
      selfcheck({"--logfile", log, "--test-threads", "1"}, StdoutMode::Pipe, true);
  EXPECT_EQ(r.exit_status, 0) << describe(r);
  EXPECT_EQ(read(log), "ok " + std::string(kApplies) + "\nok " + std::string(kRun) + "\nok " +
                           std::string(kAlign) + "\n");
}

// Opening a FIFO for writing waits for a reader; the run must refuse it instead of waiting.
TEST_F(Descriptors, ALogFifoWithoutAReaderIsAnError) {
  const std::string fifo = path("log.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const bool list : {false, true}) {
    SCOPED_TRACE(list ? "list" : "run");
    std::vector<std::string> args = {"--logfile", fifo};
    if (list) args.emplace_back("--list");
    const ProcessResult r = selfcheck(args, StdoutMode::Pipe);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_status, 101) << describe(r);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string(kWarning) +
                         "error: " + (list ? "io error when listing tests: " : "") +
                         "os error 6 (No such device or address)\n");
  }
}

// A full non-blocking pipe is waited on: every byte of a megabyte of output arrives.
TEST_F(Descriptors, ANonBlockingStdoutIsWaitedOn) {
  std::string lines;
  for (int i = 0; i < 16384; ++i) {
    lines += std::string(63, static_cast<char>('a' + i % 26)) + "\n";
  }
  for (const char* flag : {"--show-output", "--nocapture"}) {
    SCOPED_TRACE(flag);
    ProcessRequest request;
    request.program = kMisbehaving;
    request.args = {"--test-threads", "1", "--exact", "wild::prints_a_megabyte", flag};
    request.stdout_mode = StdoutMode::NonBlockingPipe;
    const ProcessResult r = run_process(request);
    const std::string head = running(1) + "test wild::prints_a_megabyte ... ";
    const std::string tail = "\n" + summary(true, 1, 0, 0, misbehaving::kFixtureChecks - 1) + "\n";
    const std::string expected =
        std::string_view(flag) == "--nocapture"
            ? head + lines + "ok\n" + tail
            : head + "ok\n\nsuccesses:\n\n---- wild::prints_a_megabyte stdout ----\n" + lines +
                  "\n\nsuccesses:\n    wild::prints_a_megabyte\n" + tail;
    expect_run(r, 0, expected, "");
  }
}

// The smallest stack a check may have still renders a full backtrace of its failure.
TEST_F(Descriptors, AFullBacktraceFitsTheSmallestStack) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the thread sanitizer needs more of each thread's stack than the smallest one";
#endif
  const ProcessResult r = run(kMisbehaving, {"--exact", "wild::fails_while_an_exception_unwinds"},
                              {{"TORVEL_BACKTRACE", "full"}, {"TORVEL_MIN_STACK", "1"}});
  EXPECT_EQ(r.exit_status, 101) << describe(r);
  EXPECT_FALSE(r.signal.has_value()) << describe(r);
  const std::string out = normalise(r.out);
  const std::size_t section = out.find("---- wild::fails_while_an_exception_unwinds stdout ----\n");
  ASSERT_NE(section, std::string::npos) << out;
  const std::size_t trace = out.find("stack backtrace:\n", section);
  ASSERT_NE(trace, std::string::npos) << out;
  EXPECT_NE(out.find("   0: ", trace), std::string::npos) << out;
  EXPECT_TRUE(out.ends_with(summary(false, 0, 1, 0, misbehaving::kFixtureChecks - 1) + "\n"))
      << out;
  EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace torvel::blackbox
