// The machine-readable reports of checks written as ordinary C++: whatever a check prints or
// starts, every JSON line parses and the JUnit document is well-formed, to the real parsers.
#include <string>
#include <vector>

#include "tests/blackbox/blackbox.hpp"
#include "tests/machine/consumers.hpp"
#include "tests/misbehaving/run_misbehaving.hpp"

namespace torvel::blackbox {
namespace {

// The checks that let the run finish, in registration order.
const std::vector<std::string> kFinishing = {
    "wild::threads_print",
    "wild::stdio_prints",
    "wild::thread_fails",
    "wild::async_fails",
    "wild::fails_while_an_exception_unwinds",
    "wild::panics_with_std_string",
    "wild::panics_with_c_string",
    "wild::panics_with_string_view",
    "wild::throws_out_of_range",
    "wild::child_sees_default_sigpipe",
    "wild::prints_a_megabyte",
    "wild::prints_under_a_memory_limit",
    "wild::leaves_stream_state",
    "wild::prints_numbers",
    "wild::leaves_a_thread_behind",
    "wild::lets_the_thread_fail",
    "wild::passes",
};

// Those that end the process early, and what each printed first: the stream they leave is cut,
// but never inside a line, and their own bytes follow it on standard output, as in every format,
// ahead of their last words on standard error.
struct Ending {
  std::string name;
  std::string printed;
  bool crashes;
};
const Ending kEnding[] = {
    {"wild::calls_exit", "leaving early\n", false},
    {"wild::calls_exit_from_thread", "a thread leaves\n", false},
    {"wild::calls_quick_exit", "leaving quickly\n", false},
    {"wild::raises_sigsegv", "about to crash\n", true},
    {"wild::overflows_stack", "recursing\n", true},
    {"wild::aborts", "about to abort\n", true},
    {"wild::terminates", "about to terminate\n", true},
    {"wild::exhausts_the_runners_memory", "", false},
};

ProcessResult report(const char* format, const std::vector<std::string>& names,
                     const char* threads) {
  std::vector<std::string> args = {
      "-Z", "unstable-options", "--format", format, "--test-threads", threads, "--exact"};
  args.insert(args.end(), names.begin(), names.end());
  return run(kMisbehaving, args, kGateEnv);
}

TEST(MisbehavingReports, EveryJsonLineParsesAndTheJunitDocumentIsWellFormed) {
  for (const char* threads : {"1", "4"}) {
    SCOPED_TRACE(threads);
    const ProcessResult json = report("json", kFinishing, threads);
    EXPECT_EQ(json.exit_status, 101) << describe(json);
    EXPECT_TRUE(testing::json_lines_valid(json.out));
    const ProcessResult junit = report("junit", kFinishing, threads);
    EXPECT_EQ(junit.exit_status, 101) << describe(junit);
    EXPECT_TRUE(testing::xml_well_formed(junit.out));
  }
}

TEST(MisbehavingReports, ARunCutShortEndsWithWholeJsonLinesThenTheChecksOwnBytes) {
  for (const Ending& row : kEnding) {
    SCOPED_TRACE(row.name);
#ifdef TORVEL_SANITIZED_BUILD
    // The deliberate crashes die by signals that the sanitizers' own handlers take first.
    if (row.crashes) continue;
#endif
    const ProcessResult r = report("json", {row.name, "wild::passes"}, "1");
    EXPECT_FALSE(r.timed_out);
    ASSERT_TRUE(r.out.ends_with(row.printed)) << r.out;
    EXPECT_TRUE(testing::json_lines_valid(r.out.substr(0, r.out.size() - row.printed.size())));
  }
}

}  // namespace
}  // namespace torvel::blackbox
