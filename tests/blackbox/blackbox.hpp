// Shared pieces of the black-box tests: where the executables are, how a case runs them, and the
// fixed texts that many expected transcripts share.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/mask.hpp"
#include "tests/support/process.hpp"

namespace torvel::blackbox {

// The support code these tests are written with.
using testing::describe;
using testing::mask_positions;
using testing::normalise;
using testing::ProcessRequest;
using testing::ProcessResult;
using testing::run_process;
using testing::StdoutMode;

using Env = std::vector<std::pair<std::string, std::string>>;

inline const std::string kSelfcheck = TORVEL_SELFCHECK_PATH;
#ifdef TORVEL_FIXTURE_PATH
inline const std::string kFixture = TORVEL_FIXTURE_PATH;
#endif

// The gate of the unstable options: the setting, and the arguments that open it.
inline const Env kGateEnv = {{"TORVEL_ALLOW_UNSTABLE", "1"}};

inline constexpr std::string_view kNote =
    "note: run with `TORVEL_BACKTRACE=1` environment variable to display a backtrace\n";

// The self-checks, in registration order.
inline constexpr std::string_view kApplies = "tests::applies_vardenix_fields";
inline constexpr std::string_view kRun = "tests::run_relocation_is_image_relative";
inline constexpr std::string_view kAlign = "tests::section_alignment_uses_absolute_image_address";

// Runs `program` with `args`; the environment holds PATH and `env` only, so no TERM by default.
ProcessResult run(const std::string& program, std::vector<std::string> args, Env env = {},
                  StdoutMode mode = StdoutMode::Pipe);

// "test result: ok. 3 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; finished in
// N.NNs" with the counts given, as it reads after normalise().
std::string summary(bool ok, int passed, int failed, int ignored, int filtered_out);

// "\nrunning 3 tests\n" and its singular form.
std::string running(int count);

// The failure report of a check, as it reads after normalise() and mask_positions().
std::string report(std::string_view thread, std::string_view message);

// Exit status and both streams, after normalise(); the message shows the whole run on mismatch.
void expect_run(const ProcessResult& r, int status, std::string_view out, std::string_view err);

}  // namespace torvel::blackbox
