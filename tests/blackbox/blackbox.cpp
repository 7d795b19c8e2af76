/*
 * Starts a program for a black-box case, builds the fixed parts of its expected transcript and
 * compares the real run with them. run() only fills a request for run_process(). expect_run()
 * compares both streams after normalise(), so summary() and report() hold placeholders such as
 * N.NNs, TID and POS where real runs differ.
 */
#include "tests/blackbox/blackbox.hpp"

namespace torvel::blackbox {

ProcessResult run(const std::string& program, std::vector<std::string> args, Env env,
                  StdoutMode mode) {
  ProcessRequest request;
  request.program = program;
  request.args = std::move(args);
  request.env = std::move(env);
  request.stdout_mode = mode;
  return run_process(request);
}

std::string summary(bool ok, int passed, int failed, int ignored, int filtered_out) {
  return std::string("test result: ") + (ok ? "ok" : "FAILED") + ". " + std::to_string(passed) +
         " passed; " + std::to_string(failed) + " failed; " + std::to_string(ignored) +
         " ignored; 0 measured; " + std::to_string(filtered_out) +
         " filtered out; finished in N.NNs\n";
}

std::string running(int count) {
  // Only 1 takes the singular, so a count of 0 reads "running 0 tests".
  return "\nrunning " + std::to_string(count) + (count == 1 ? " test\n" : " tests\n");
}

std::string report(std::string_view thread, std::string_view message) {
  return "\nthread '" + std::string(thread) + "' (TID) panicked at POS:\n" + std::string(message) +
         "\n";
}

void expect_run(const ProcessResult& r, int status, std::string_view out, std::string_view err) {
  EXPECT_FALSE(r.signal.has_value()) << describe(r);
  EXPECT_EQ(r.exit_status, status) << describe(r);
  EXPECT_EQ(normalise(r.out), out);
  EXPECT_EQ(normalise(r.err), err);
}

}  // namespace torvel::blackbox
