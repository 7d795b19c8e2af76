// Process-wide behaviour seen from outside: the once-only note, the backtrace forms, the stack
// size setting, unbuffered streams, and the abort on a failure during unwinding.
#include "tests/support/process.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/mask.hpp"

namespace torvel {
namespace {

using Env = std::vector<std::pair<std::string, std::string>>;

// Each call starts a fresh process, so the once-only note is available again and the settings are
// read anew.
testing::ProcessResult probe(std::string scenario, Env env = {}) {
  return testing::run_process({TORVEL_RUNTIME_PROBE, {std::move(scenario)}, std::move(env)});
}

// Thread ids and the probe's line:column positions vary; nothing else may. The column is masked
// only after a masked line.
std::string normalise(const std::string& text) {
  // The order of the two masks matters, because the second looks for the "L:" that the first one
  // writes: "probe.cpp:42:9:" becomes "probe.cpp:L:9:" and then "probe.cpp:L:C:".
  const std::string file = "tests/runtime/probe.cpp:";
  const std::string lines = testing::apply_mask(testing::normalise_thread_ids(text),
                                                {file, testing::digits_before(":"), "L"});
  return testing::apply_mask(lines, {file + "L:", testing::digits_before(":"), "C"});
}

constexpr std::string_view kNote =
    "note: run with `TORVEL_BACKTRACE=1` environment variable to display a backtrace\n";

TEST(ProcessTest, OnlyTheFirstFailureOfTheProcessCarriesTheNote) {
  // An unset variable and "0" must behave alike: no backtrace, and the note after the first report
  // only.
  for (const Env& env : {Env{}, Env{{"TORVEL_BACKTRACE", "0"}}}) {
    SCOPED_TRACE(env.empty() ? "unset" : "0");
    const testing::ProcessResult r = probe("failures", env);
    ASSERT_EQ(r.exit_status, 0) << testing::describe(r);
    // The brackets come from the probe, which prints each captured report between them; the second
    // report ends right after its message.
    EXPECT_EQ(normalise(r.out),
              "[\nthread 'tests::first' (TID) panicked at tests/runtime/probe.cpp:L:C:\n"
              "first failure\n" +
                  std::string(kNote) +
                  "]\n"
                  "[\nthread 'tests::second' (TID) panicked at tests/runtime/probe.cpp:L:C:\n"
                  "second failure\n]\n");
    // The probe's third failure happens on its main thread without a capture, so its report goes
    // to stderr, again without the note.
    EXPECT_EQ(normalise(r.err),
              "\nthread 'main' (TID) panicked at tests/runtime/probe.cpp:L:C:\non main\n");
  }
}

TEST(ProcessTest, BacktraceSettingSelectsTheForm) {
  const struct {
    const char* value;
    bool machinery_shown;
  } rows[] = {{"1", false}, {"short", false}, {"", false}, {"full", true}};
  // An empty value counts as set and selects the short form, unlike "0" in the test above.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.value);
    const testing::ProcessResult r = probe("failures", {{"TORVEL_BACKTRACE", row.value}});
    ASSERT_EQ(r.exit_status, 0) << testing::describe(r);
    // Keeps only the first captured report, up to its closing bracket, so that frames of the
    // second failure cannot satisfy the searches below.
    const std::string first = r.out.substr(0, r.out.find("]\n"));
    EXPECT_NE(first.find("first failure\nstack backtrace:\n   0: "), std::string::npos) << first;
    EXPECT_NE(first.find("probe_fails"), std::string::npos) << first;
    EXPECT_EQ(r.out.find("note: "), std::string::npos) << r.out;
    for (const char* machinery : {"begin_panic", "run_short_backtrace", "run_job"}) {
      // Comparing two booleans checks both directions: the short form must hide these frames and
      // the full form must show them.
      EXPECT_EQ(first.find(machinery) != std::string::npos, row.machinery_shown)
          << machinery << " in\n"
          << first;
    }
    EXPECT_NE(r.err.find("on main\nstack backtrace:\n"), std::string::npos) << r.err;
  }
}

TEST(ProcessTest, FailureDuringUnwindingAbortsAfterTheHookAndAFullReport) {
  const testing::ProcessResult r = probe("double");
  EXPECT_EQ(r.signal, SIGABRT) << testing::describe(r);
  // The hook returns early for the first failure, which can still unwind, so "before" and the
  // first report stay in the capture. On the second failure it prints them to stdout and removes
  // the capture, which sends the second report to stderr.
  EXPECT_EQ(normalise(r.out),
            "[hook] before\n"
            "\nthread 'tests::double' (TID) panicked at tests/runtime/probe.cpp:L:C:\nfirst\n" +
                std::string(kNote));
  const std::string err = normalise(r.err);
  // The backtrace appears although the variable was not set for this run. Only the start is
  // compared, since the frames vary.
  EXPECT_TRUE(
      err.starts_with("\nthread 'tests::double' (TID) panicked at "
                      "tests/runtime/probe.cpp:L:C:\nsecond\nstack backtrace:\n   0: "))
      << err;
  // Full: the failure machinery is shown, the note is not repeated.
  EXPECT_NE(err.find("begin_panic"), std::string::npos) << err;
  EXPECT_EQ(err.find("note: "), std::string::npos) << err;
}

TEST(ProcessTest, StackSizeSettingIsUsedForNewThreads) {
  // The probe prints the configured size, then the size the thread really got. 2097152 is 2 MiB,
  // the default that also applies when the value is empty or not a number.
  const struct {
    const char* value;
    const char* out;
  } rows[] = {
      {nullptr, "2097152 2097152\n"},
      {"8388608", "8388608 8388608\n"},
      {"lots", "2097152 2097152\n"},
      {"", "2097152 2097152\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.value == nullptr ? "unset" : row.value);
    // A null value leaves the variable out altogether, which is a different case from setting it
    // to an empty string.
    const testing::ProcessResult r =
        probe("stack", row.value == nullptr ? Env{} : Env{{"TORVEL_MIN_STACK", row.value}});
    ASSERT_EQ(r.exit_status, 0) << testing::describe(r);
    EXPECT_EQ(r.out, row.out);
  }
}

TEST(ProcessTest, UncapturedStreamsWriteThroughInProgramOrder) {
  const testing::ProcessResult r = probe("order");
  ASSERT_EQ(r.exit_status, 0) << testing::describe(r);
  // The probe writes "b" straight to the descriptor between two stream writes; had "a" waited in a
  // buffer, the result would be "ba1".
  EXPECT_EQ(r.out, "ab1\n");
  EXPECT_EQ(r.err, "efg\n");
}

}  // namespace
}  // namespace torvel
