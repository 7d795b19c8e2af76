// Guarded runs as a user sees them: the same reports as an unguarded run while no check ends its
// process, and whole reports when checks do, in every way and every format.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/blackbox/blackbox.hpp"
#include "tests/machine/consumers.hpp"
#include "tests/misbehaving/library_checks.hpp"
#include "tests/support/hang_limit.hpp"
#include "tests/support/mask.hpp"
#include "tests/support/source_lines.hpp"

namespace torvel::blackbox {
namespace {

using namespace std::chrono_literals;

const std::string kGuarded = TORVEL_GUARDED_PATH;
// Has to equal the number of checks in the kChecks table of checks.cpp: sixteen single ones and
// eight rows of beside::neighbour. Tests that pick three by exact name expect kRegistered - 3 = 21
// left out in the summary line, so a check added to the table changes this number too.
constexpr int kRegistered = 24;

// The two environments differ in TORVEL_TEST_GUARD alone, so where a test compares a run under
// each, a difference comes from the guard.
const Env kUnguarded = {{"TORVEL_ALLOW_UNSTABLE", "1"}};
const Env kGuard = {{"TORVEL_ALLOW_UNSTABLE", "1"}, {"TORVEL_TEST_GUARD", "1"}};

// Appends without merging: a name present in both would be in the result twice. The callers add
// only names that the first environment does not have.
Env with(Env env, const Env& more) {
  env.insert(env.end(), more.begin(), more.end());
  return env;
}

// The deliberate crashes die by a signal that the sanitizers' own handlers take first.
constexpr bool kSanitized =
#ifdef TORVEL_SANITIZED_BUILD
    true;
#else
    false;
#endif

// A folder for the checks' marks (GUARD_FIXTURE_DIR), removed with the test.
class MarkDir {
 public:
  MarkDir() {
    // mkdtemp writes the final name over the six X's in the buffer it is given, which is why the
    // pattern is a local, writable string. Each object gets a new folder, so marks of one test are
    // not seen by another.
    std::string pattern = (std::filesystem::temp_directory_path() / "guard-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  // The destructor removes the folder, so a copy would take it away while the other object still
  // uses it.
  MarkDir(const MarkDir&) = delete;
  MarkDir& operator=(const MarkDir&) = delete;
  ~MarkDir() { std::filesystem::remove_all(path_); }
  [[nodiscard]] const std::string& path() const { return path_; }
  [[nodiscard]] Env env() const { return {{"GUARD_FIXTURE_DIR", path_}}; }
  [[nodiscard]] std::string read(const std::string& name) const {
    // A file that does not exist reads as an empty string, not as an error. GuardProcess::worker
    // relies on this while it polls for a mark that is still to be written.
    std::ifstream in(path_ + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  std::string path_;
};

using testing::lines_of;

// For output whose order is free. Duplicates are kept, so a line reported twice still differs from
// the same line reported once.
std::vector<std::string> sorted_lines(std::string_view text) {
  std::vector<std::string> lines = lines_of(text);
  std::ranges::sort(lines);
  return lines;
}

// Durations, thread ids and positions; JUnit's times too.
std::string masked(std::string_view text) {
  return testing::normalise_junit_times(mask_positions(normalise(text), nullptr));
}

std::vector<std::string> format_args(std::string_view format, std::string_view threads) {
  return {"-Z",
          "unstable-options",
          "--format",
          std::string(format),
          "--test-threads",
          std::string(threads)};
}

// The JSON events of one check: its start events and its result events.
struct JsonCheck {
  // Counts what was reported, not what was run: a check that the guard runs again in a new worker
  // should still have one start and one result.
  int starts = 0;
  std::vector<std::string> results;
};

// One reading of the whole stream by the JSON parser: each test event's kind, name and line.
std::map<std::string, JsonCheck> json_checks(std::string_view stream) {
  // The filter prints each test event as kind, name and the whole event, with tabs between. tojson
  // escapes tabs and newlines inside strings, so an event stays on one line and the JSON after the
  // second tab is intact. For "started", tab, "quiet::first", tab, the tabs are at 7 and 20, and
  // the name has 20 - 7 - 1 = 12 characters.
  std::map<std::string, JsonCheck> checks;
  const std::string events = testing::json_field(
      stream, R"(select(.type == "test") | "\(.event)\t\(.name)\t\(tojson)\n")");
  for (const std::string& line : lines_of(events)) {
    const std::size_t tab = line.find('\t');
    const std::size_t second = line.find('\t', tab + 1);
    const std::string event = line.substr(0, tab);
    JsonCheck& check = checks[line.substr(tab + 1, second - tab - 1)];
    if (event == "started") {
      ++check.starts;
    } else if (event != "timeout") {
      // A timeout event neither starts nor ends a check, so it is left out. Any other kind lands
      // here, and an unexpected one shows up as a second result when the callers check the size.
      check.results.push_back(line.substr(second + 1));
    }
  }
  return checks;
}

TEST(Guard, ReportsAsAnUnguardedRunDoesWhileNoCheckEndsItsProcess) {
  // The filter quiet:: selects passing checks, a failing one and an ignored one, so most variants
  // compare failure text and a failing exit status as well. The variant with exact names leaves
  // the failing check out and compares a run that passes.
  const std::vector<std::vector<std::string>> variants = {
      {"quiet::"},
      {"quiet::", "--show-output", "--include-ignored"},
      {"--exact", "quiet::first", "quiet::last", "--shuffle-seed", "7"},
      {"quiet::", "--skip", "last", "--report-time"},
      // The check's own output follows the line of its start, as it does in one process.
      {"quiet::", "--nocapture"},
      {"quiet::", "--fail-fast"},
  };
  MarkDir dir;
  const std::string log = dir.path() + "/log";
  for (const char* format : {"pretty", "terse", "json", "junit"}) {
    for (const std::vector<std::string>& variant : variants) {
      SCOPED_TRACE(std::string(format) + " " + variant.back());
      // One test thread fixes the order of the results, so whole reports can be compared and not
      // just their sorted lines.
      std::vector<std::string> args = format_args(format, "1");
      args.insert(args.end(), variant.begin(), variant.end());
      args.insert(args.end(), {"--logfile", log});
      const ProcessResult plain = run(kGuarded, args, kUnguarded);
      // Both runs write their log to the same path, so the unguarded one has to be read before the
      // guarded run starts.
      const std::string plain_log = dir.read("log");
      const ProcessResult guarded = run(kGuarded, args, kGuard);
      EXPECT_EQ(guarded.exit_status, plain.exit_status) << describe(guarded);
      EXPECT_EQ(masked(guarded.out), masked(plain.out));
      EXPECT_EQ(masked(guarded.err), masked(plain.err));
      EXPECT_EQ(normalise(dir.read("log")), normalise(plain_log));
    }
  }
  // In parallel the results come in the order the checks end, which differs from run to run.
  for (const char* format : {"pretty", "json"}) {
    SCOPED_TRACE(format);
    std::vector<std::string> args = format_args(format, "4");
    args.emplace_back("quiet::");
    EXPECT_EQ(sorted_lines(masked(run(kGuarded, args, kGuard).out)),
              sorted_lines(masked(run(kGuarded, args, kUnguarded).out)));
  }
  // A listing, the split across machines and the executable's own checks.
  EXPECT_EQ(run(kGuarded, {"--list"}, kGuard).out, run(kGuarded, {"--list"}, kUnguarded).out);
  const Env shard = {{"TEST_TOTAL_SHARDS", "3"}, {"TEST_SHARD_INDEX", "1"}};
  EXPECT_EQ(
      normalise(run(kGuarded, {"--test-threads", "1", "quiet::"}, with(kGuard, shard)).out),
      normalise(run(kGuarded, {"--test-threads", "1", "quiet::"}, with(kUnguarded, shard)).out));
  // No thread count is given here, so the results may come in any order and only the sorted lines
  // are compared.
  const ProcessResult selfcheck = run(kSelfcheck, {}, kGuard);
  EXPECT_EQ(selfcheck.exit_status, 0) << describe(selfcheck);
  EXPECT_EQ(sorted_lines(normalise(selfcheck.out)),
            sorted_lines(normalise(run(kSelfcheck, {}, kUnguarded).out)));
}

// Each way a check ends its process, what it printed first and the failure text that names the
// cause. An _Exit leaves no last words: its output is lost with the process.
struct Ending {
  std::string name;
  std::string printed;
  // The same text is expected in four places: after "note: " in the console, after "failed: " in
  // the log, as the JSON message and as the JUnit failure's message attribute.
  std::string message;
  bool crashes;  // by a signal, which a sanitizer's own handler takes first
};
// kSegv and kEndings are built from this string at start-up, in the order they are written here,
// so it has to stay above both.
const std::string kEnded = "the check ended its process";
const std::string kSegv =
    kEnded + " by signal 11: received signal SIGSEGV (invalid memory reference)";
// TheJunitReaderReadsAReportOfAnEndedCheck takes entry 3, ends::calls_exit, by its position. That
// entry does not crash, so the test also runs in a sanitized build; an entry inserted above it
// would change which ending the test uses.
const Ending kEndings[] = {
    {"ends::segfaults", "about to end\n", kSegv, true},
    {"ends::aborts", "about to end\n", kEnded + " by signal 6: received signal SIGABRT (aborted)",
     true},
    {"ends::terminates", "about to end\n",
     kEnded +
         ": called std::terminate: uncaught exception of type 'std::runtime_error': nowhere to "
         "go",
     true},
    {"ends::calls_exit", "about to end\n", kEnded + ": called exit(3)", false},
    {"ends::calls_quick_exit", "about to end\n", kEnded + ": called quick_exit(4)", false},
    {"ends::calls_underscore_exit", "",
     "the worker process exited with status 5 while the check ran", false},
    {"ends::fails_twice",
     "about to end\n" + report("ends::fails_twice", "first failure") + std::string(kNote),
     kEnded + ": failed again while its failure was unwinding", true},
    {"ends::thread_crashes", "about to end\n", kSegv, true},
};

std::vector<std::string> ending_args(std::string_view format, std::string_view threads,
                                     const Ending& ending) {
  // In the check table quiet::first stands before the ending checks and quiet::last after them.
  // With one thread, the first shows that earlier results survive the end of the process, and the
  // last that the run goes on after it.
  std::vector<std::string> args = format_args(format, threads);
  args.insert(args.end(), {"--exact", "quiet::first", ending.name, "quiet::last"});
  return args;
}

std::string failures_section(const Ending& ending) {
  // The printed text is followed directly by the note, so it has to end with a newline or be
  // empty. For ends::calls_underscore_exit it is empty and the note comes right below the heading.
  // The counts are 2 passed, 1 failed, 0 ignored and 24 - 3 = 21 left out.
  return "\nfailures:\n\n---- " + ending.name + " stdout ----\n" + ending.printed +
         "note: " + ending.message + "\n\nfailures:\n    " + ending.name + "\n\n" +
         summary(false, 2, 1, 0, kRegistered - 3) + "\n";
}

TEST(Guard, ACheckThatEndsItsProcessFailsAloneInTheConsoleReports) {
  for (const Ending& ending : kEndings) {
    if (kSanitized && ending.crashes) continue;
    for (const char* threads : {"1", "4"}) {
      SCOPED_TRACE(ending.name + " with " + threads);
      const ProcessResult r = run(kGuarded, ending_args("pretty", threads, ending), kGuard);
      EXPECT_EQ(r.exit_status, 101) << describe(r);
      const std::string out = masked(r.out);
      const std::string results = running(3) + "test quiet::first ... ok\ntest " + ending.name +
                                  " ... FAILED\ntest quiet::last ... ok\n";
      if (threads[0] == '1') {
        EXPECT_EQ(out, results + failures_section(ending));
      } else {
        // The last result line ends with a newline and the section opens with another, so the
        // search finds the second one. The cut leaves whole result lines before it, which four
        // threads may finish in any order, and after it a section that has to match exactly.
        const std::size_t cut = out.find("\nfailures:");
        ASSERT_NE(cut, std::string::npos) << out;
        EXPECT_EQ(sorted_lines(out.substr(0, cut)), sorted_lines(results));
        EXPECT_EQ(out.substr(cut), failures_section(ending));
      }
      const ProcessResult terse = run(kGuarded, ending_args("terse", threads, ending), kGuard);
      EXPECT_EQ(terse.exit_status, 101) << describe(terse);
      EXPECT_TRUE(masked(terse.out).ends_with(failures_section(ending))) << terse.out;
    }
  }
}

TEST(Guard, ACheckThatEndsItsProcessLeavesWholeMachineReports) {
  const MarkDir dir;
  for (const Ending& ending : kEndings) {
    if (kSanitized && ending.crashes) continue;
    for (const char* threads : {"1", "4"}) {
      SCOPED_TRACE(ending.name + " with " + threads);
      std::vector<std::string> json_args = ending_args("json", threads, ending);
      json_args.insert(json_args.end(), {"--logfile", dir.path() + "/log"});
      const ProcessResult json = run(kGuarded, json_args, kGuard);
      // The log has every check's line, the ended one's with its note.
      std::vector<std::string> logged = sorted_lines(dir.read("log"));
      // Written in sorted order, because the lines it is compared with are sorted. The comparison
      // is exact, so the log may hold nothing from the previous round, which used the same path.
      const std::vector<std::string> expected_log = {
          "failed: " + ending.message + " " + ending.name, "ok quiet::first", "ok quiet::last"};
      EXPECT_EQ(logged, expected_log);
      EXPECT_EQ(json.exit_status, 101) << describe(json);
      EXPECT_TRUE(testing::json_lines_valid(json.out));
      const std::vector<std::string> lines = lines_of(json.out);
      ASSERT_FALSE(lines.empty());
      // The two suite events are the one that opens the stream and the one that closes it with the
      // totals. A third would mean that a replacement worker's own start or end had reached the
      // report.
      EXPECT_EQ(std::ranges::count_if(lines,
                                      [](const std::string& l) {
                                        return l.find("\"type\": \"suite\"") != std::string::npos;
                                      }),
                2);
      EXPECT_EQ(testing::json_field(lines.back(), "[.passed, .failed] | @text"), "[2,1]");
      const std::map<std::string, JsonCheck> checks = json_checks(json.out);
      ASSERT_EQ(checks.size(), 3U);
      for (const auto& [name, check] : checks) {
        EXPECT_EQ(check.starts, 1) << name;
        ASSERT_EQ(check.results.size(), 1U) << name;
      }
      const std::string& result = checks.at(ending.name).results.front();
      EXPECT_EQ(testing::json_field(result, ".event"), "failed");
      EXPECT_EQ(testing::json_field(result, ".message"), ending.message);
      // The alternative operator gives an empty string when the event has no stdout field, so a
      // check whose output was lost matches its empty printed text whether the field is absent or
      // empty.
      EXPECT_EQ(masked(testing::json_field(result, ".stdout // \"\"")), ending.printed);

      const ProcessResult junit = run(kGuarded, ending_args("junit", threads, ending), kGuard);
      EXPECT_EQ(junit.exit_status, 101) << describe(junit);
      EXPECT_TRUE(testing::xml_well_formed(junit.out));
      EXPECT_EQ(testing::xml_string(junit.out, "string(count(//testcase))"), "3");
      EXPECT_EQ(testing::xml_string(junit.out, "string(//testsuite/@failures)"), "1");
      EXPECT_EQ(testing::xml_string(junit.out, "string(//testcase[failure]/failure/@message)"),
                ending.message);
    }
  }
}

TEST(Guard, AFailedWriteOfTheReportEndsTheRunAsUnguarded) {
  for (const StdoutMode mode : {StdoutMode::ClosedPipe, StdoutMode::DevFull, StdoutMode::Closed}) {
    SCOPED_TRACE(static_cast<int>(mode));
    const ProcessResult plain = run(kGuarded, {"quiet::"}, kUnguarded, mode);
    const ProcessResult guarded = run(kGuarded, {"quiet::"}, kGuard, mode);
    EXPECT_EQ(guarded.exit_status, 101) << describe(guarded);
    // Compared without masking: the error text has to be the same to the byte, with nothing added
    // by the guard or its worker.
    EXPECT_EQ(guarded.err, plain.err);
  }
}

TEST(Guard, ACrashOnAThreadOfAnEndedCheckFailsTheCheckRunningAlone) {
  if (kSanitized) GTEST_SKIP() << "the crash is the sanitizer's";
  // The pool thread that the first check started crashes doing the second one's work.
  const ProcessResult r = run(
      TORVEL_MISBEHAVING_PATH,
      {"--test-threads", "1", "--exact", "lib::starts_a_pool", "lib::crashes_in_the_pool"}, kGuard);
  EXPECT_EQ(r.exit_status, 101) << describe(r);
  EXPECT_EQ(normalise(r.out),
            running(2) +
                "test lib::starts_a_pool ... ok\ntest lib::crashes_in_the_pool ... FAILED\n\n"
                "failures:\n\n---- lib::crashes_in_the_pool stdout ----\nnote: a thread of ended "
                "check 'lib::starts_a_pool' ended the process by signal 11 while the check ran: "
                "received signal SIGSEGV (invalid memory reference)\n\nfailures:\n"
                "    lib::crashes_in_the_pool\n\n" +
                summary(false, 1, 1, 0, misbehaving::kFixtureChecks - 2) + "\n");
}

TEST(Guard, ZeroTurnsTheGuardOff) {
  if (kSanitized) GTEST_SKIP() << "the crash is the sanitizer's";
  const ProcessResult r =
      run(kGuarded, {"--exact", "ends::segfaults"}, {{"TORVEL_TEST_GUARD", "0"}});
  // With no guard between them, the test sees the signal on the very process it started. A guarded
  // run would have reported the failure and exited with 101.
  EXPECT_EQ(r.signal, SIGSEGV) << describe(r);
}

TEST(Guard, TheJunitReaderReadsAReportOfAnEndedCheck) {
  TORVEL_NEED_JUNIT_READER();
  const ProcessResult r = run(kGuarded, ending_args("junit", "4", kEndings[3]), kGuard);
  const std::string reading = normalise(testing::junit_reading(r.out));
  EXPECT_TRUE(reading.starts_with("suite \"test\" tests=3 failures=1 errors=0 skipped=0\n"))
      << reading;
  EXPECT_NE(reading.find("message=\"" + kEndings[3].message + "\""), std::string::npos) << reading;
}

// The runs file holds a line per run of a neighbour: each ran beside the ending check, then
// again in a new worker.
void expect_neighbours_ran_twice(const MarkDir& dir) {
  std::map<std::string, int> runs;
  // A line is a row name, a space and the worker's process id. Only the name is the key, so the
  // runs of n0 in two different workers add up to 2 under "n0".
  for (const std::string& line : lines_of(dir.read("runs"))) ++runs[line.substr(0, line.find(' '))];
  ASSERT_EQ(runs.size(), 8U) << dir.read("runs");
  for (const auto& [name, count] : runs) EXPECT_EQ(count, 2) << name;
}

void expect_beside_run(const ProcessResult& r, std::string_view culprit, std::string_view message) {
  EXPECT_EQ(r.exit_status, 101) << describe(r);
  EXPECT_TRUE(testing::json_lines_valid(r.out));
  const std::map<std::string, JsonCheck> checks = json_checks(r.out);
  // The culprit and its eight neighbours. The neighbours ran twice, yet each may have only one
  // start and one result in the stream.
  ASSERT_EQ(checks.size(), 9U) << r.out;
  for (const auto& [name, check] : checks) {
    EXPECT_EQ(check.starts, 1) << name;
    ASSERT_EQ(check.results.size(), 1U) << name;
    const bool is_culprit = name == culprit;
    EXPECT_EQ(testing::json_field(check.results.front(), ".event"), is_culprit ? "failed" : "ok")
        << name;
    // In a sanitized build the failed event is still required, but its message is not compared.
    if (is_culprit && !kSanitized) {
      EXPECT_EQ(testing::json_field(check.results.front(), ".message"), message);
    }
  }
}

TEST(Guard, ChecksRunningBesideACrashRunAgainAndAreReportedOnce) {
  const MarkDir dir;
  // Nine threads are needed: the crashing check waits until eight neighbours are running, and they
  // wait until it has ended its worker. With eight threads at most seven neighbours could run
  // beside it, and neither side would move on. Without --exact, "beside::neighbour" selects all
  // eight rows.
  std::vector<std::string> args = format_args("json", "9");
  args.insert(args.end(), {"beside::crashes", "beside::neighbour"});
  const ProcessResult r = run(kGuarded, args, with(kGuard, dir.env()));
  expect_beside_run(r, "beside::crashes", kSegv);
  expect_neighbours_ran_twice(dir);
}

TEST(Guard, AnEndThatNoCheckClaimsIsFoundByRunningTheChecksOneAtATime) {
  const MarkDir dir;
  std::vector<std::string> args = format_args("json", "9");
  // SIGKILL cannot be caught, so the dying worker cannot say which of its nine running checks was
  // the cause. When the culprit runs again it finds its earlier mark and ends its process without
  // waiting for neighbours, which lets it be found when run alone.
  args.insert(args.end(), {"beside::kills_itself", "beside::neighbour"});
  const ProcessResult r = run(kGuarded, args, with(kGuard, dir.env()));
  expect_beside_run(r, "beside::kills_itself",
                    "the worker process was ended by signal 9 (SIGKILL) while the check ran");
  expect_neighbours_ran_twice(dir);
}

TEST(Guard, ACheckPastTheTimeLimitFailsAndTheRunGoesOn) {
  // The limit only has to end a check that never ends, and not the quick ones beside it.
  const auto ms = testing::hang_limit(500ms).count();
  // Seconds with the milliseconds as decimals, as a user may write them: "0.500".
  std::string seconds = std::to_string(ms % 1000 + 1000);
  // Adding 1000 keeps the leading zeros of the milliseconds, and substr(1) drops the added digit:
  // 2050 ms gives 50 + 1000 = "1050", then "050", and so "2.050" where plain digits would give
  // "2.50". The report is expected to repeat this text as it was set.
  seconds = std::to_string(ms / 1000) + "." + seconds.substr(1);
  const Env env = with(kGuard, {{"TORVEL_TEST_TIMEOUT", seconds}});
  for (const char* threads : {"1", "4"}) {
    SCOPED_TRACE(threads);
    const ProcessResult r =
        run(kGuarded,
            {"--test-threads", threads, "--exact", "quiet::first", "hangs::forever", "quiet::last"},
            env);
    EXPECT_EQ(r.exit_status, 101) << describe(r);
    const std::string out = normalise(r.out);
    EXPECT_TRUE(out.ends_with(
        "\nfailures:\n\n---- hangs::forever stdout ----\nhanging\nnote: the check ran "
        "longer than its time limit of " +
        seconds + "s; its worker process was ended\n\nfailures:\n    hangs::forever\n\n" +
        summary(false, 2, 1, 0, kRegistered - 3) + "\n"))
        << out;
  }
  // Zero, a negative number, a point with no decimals and a word. Standard output has to be empty,
  // so the value is refused before any report begins.
  for (const char* wrong : {"0", "-1", "1.", "soon"}) {
    const ProcessResult r =
        run(kGuarded, {"quiet::first"}, with(kGuard, {{"TORVEL_TEST_TIMEOUT", wrong}}));
    EXPECT_EQ(r.exit_status, 101) << describe(r);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("TORVEL_TEST_TIMEOUT is `" + std::string(wrong) +
                         "`, should be a number of seconds above zero."),
              std::string::npos)
        << r.err;
  }
  // Without the guard nothing reads it.
  const ProcessResult off = run(kGuarded, {"quiet::first"}, {{"TORVEL_TEST_TIMEOUT", "soon"}});
  EXPECT_EQ(off.exit_status, 0) << describe(off);
}

TEST(Guard, FailFastStopsAtACheckThatEndsItsProcess) {
  if (kSanitized) GTEST_SKIP() << "the crash is the sanitizer's";
  std::vector<std::string> args = format_args("pretty", "1");
  args.insert(args.end(),
              {"--fail-fast", "--exact", "quiet::first", "ends::segfaults", "quiet::last"});
  const ProcessResult r = run(kGuarded, args, kGuard);
  EXPECT_EQ(r.exit_status, 101) << describe(r);
  // quiet::last is never started and has no line. The header still announces 3 checks, while the
  // summary accounts for 1 passed, 1 failed and 21 left out, which is 23 of the 24.
  EXPECT_EQ(normalise(r.out), running(3) +
                                  "test quiet::first ... ok\ntest ends::segfaults ... FAILED\n"
                                  "\nfailures:\n\n---- ends::segfaults stdout ----\nabout to end\n"
                                  "note: " +
                                  kSegv + "\n\nfailures:\n    ends::segfaults\n\n" +
                                  summary(false, 1, 1, 0, kRegistered - 3) + "\n");
}

// The guard started as a shell starts it, to be sent signals while its worker waits.
class GuardProcess {
 public:
  // Standard output goes to the mark folder's file "out".
  explicit GuardProcess(const MarkDir& dir,
                        std::vector<std::string> checks = {"--exact", "signals::waits"})
      : dir_(dir) {
    // The child gets these two variables and nothing of the test's own environment. envp and argv
    // hold pointers into the strings of env and args, so neither vector may change between filling
    // the pointers and the spawn. Each pointer list ends with a null, as posix_spawn requires.
    std::vector<std::string> env = {"TORVEL_TEST_GUARD=1", "GUARD_FIXTURE_DIR=" + dir.path()};
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = {kGuarded};
    args.insert(args.end(), checks.begin(), checks.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string out = dir.path() + "/out";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // A group of its own, whose parent (this test) is in another group of the session: the
    // kernel drops a stop signal sent to a group that has no such parent, as when the test runs
    // from a CI job that no shell controls, and the guard would never stop.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    if (posix_spawn(&pid_, kGuarded.c_str(), &actions, &attributes, argv.data(), envp.data()) !=
        0) {
      // After a failed spawn the pid has no defined value. -1 makes the callers' check for a pid
      // above zero fail and tells the destructor that there is nothing to end.
      pid_ = -1;
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
  }
  GuardProcess(const GuardProcess&) = delete;
  GuardProcess& operator=(const GuardProcess&) = delete;
  ~GuardProcess() {
    // Ends the guard when a test stops at a failed assertion; SIGKILL works on a stopped process
    // too. Both conditions matter: kill with -1 would signal every process the user may signal,
    // and once the guard was reaped its number may belong to another process.
    if (pid_ > 0 && !ended_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  [[nodiscard]] pid_t pid() const { return pid_; }

  // The worker, once its check runs.
  [[nodiscard]] pid_t worker() const {
    // The check writes worker.pid by renaming a finished file into place, so a read gives nothing
    // or a whole number. Returns -1 when the time is up, which callers have to rule out before
    // they pass the result to kill.
    const auto until = std::chrono::steady_clock::now() + testing::hang_limit(10s);
    while (std::chrono::steady_clock::now() < until) {
      std::istringstream in(dir_.read("worker.pid"));
      long pid = 0;
      if (in >> pid) return static_cast<pid_t>(pid);
      std::this_thread::sleep_for(5ms);
    }
    return -1;
  }

  // The wait status.
  int wait(int options = 0) {
    int status = 0;
    ::waitpid(pid_, &status, options);
    // A stop, reported under WUNTRACED, is not an end: ended_ stays false, so the guard can be
    // waited for again and the destructor still ends it.
    if (WIFEXITED(status) || WIFSIGNALED(status)) ended_ = true;
    return status;
  }

 private:
  // Only a reference, so the MarkDir has to outlive this object. Declaring the folder first in a
  // test does that, and the folder is then removed after the guard has ended.
  const MarkDir& dir_;
  pid_t pid_ = -1;
  bool ended_ = false;
};

// 'T' when stopped, nothing once the process is gone or a zombie.
char process_state(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The line has the form "812 (name) T ...", and the name may itself hold spaces and brackets, so
  // the last closing bracket is the one to find. In "812 (a) b) T" it is at 9, and the state is at
  // 9 + 2 = 11.
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return '\0';
  const char state = stat[close + 2];
  // A killed process keeps its entry until its parent reaps it. Counting a zombie as gone means
  // that the callers do not depend on how soon that happens.
  return state == 'Z' || state == 'X' ? '\0' : state;
}

bool gone_soon(pid_t pid) {
  const auto until = std::chrono::steady_clock::now() + testing::hang_limit(10s);
  while (std::chrono::steady_clock::now() < until) {
    if (process_state(pid) == '\0') return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

// Waits for the state that the flag asks for. The guard passes the stop or continue on to its
// worker, so the worker may change state a little after the test sent the signal.
bool stopped_soon(pid_t pid, bool stopped) {
  const auto until = std::chrono::steady_clock::now() + testing::hang_limit(10s);
  while (std::chrono::steady_clock::now() < until) {
    if ((process_state(pid) == 'T') == stopped) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

TEST(Guard, InterruptAndTerminateEndTheWorkerThenTheGuardBySameSignal) {
  for (const int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    // A new folder for each signal: with a worker.pid left from the first round, the check would
    // find another worker's number and return at once, not wait.
    const MarkDir dir;
    GuardProcess guard(dir);
    ASSERT_GT(guard.pid(), 0);
    // Also makes sure that the check is already waiting when the signal is sent, so the guard is
    // not interrupted during its start.
    const pid_t worker = guard.worker();
    ASSERT_GT(worker, 0);
    ::kill(guard.pid(), sig);
    const int status = guard.wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    // The guard reaped its worker before it ended.
    EXPECT_EQ(process_state(worker), '\0');
  }
}

TEST(Guard, TheChecksOfAWorkerKilledFromOutsideRunAgain) {
  const MarkDir dir;
  GuardProcess guard(
      dir, {"--test-threads", "4", "--exact", "quiet::first", "signals::waits", "quiet::last"});
  ASSERT_GT(guard.pid(), 0);
  const pid_t worker = guard.worker();
  ASSERT_GT(worker, 0);
  ::kill(worker, SIGKILL);
  // The second run of signals::waits finds the killed worker's number in worker.pid, which is not
  // its own, and returns. All three checks therefore pass and the guard exits with 0.
  const int status = guard.wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::string out = normalise(dir.read("out"));
  const std::size_t cut = out.find("\ntest result:");
  ASSERT_NE(cut, std::string::npos) << out;
  EXPECT_EQ(sorted_lines(out.substr(0, cut)),
            sorted_lines(running(3) + "test quiet::first ... ok\ntest quiet::last ... ok\n"
                                      "test signals::waits ... ok\n"))
      << out;
  // The cut is at the newline just before the summary, so the summary starts one character later.
  EXPECT_EQ(out.substr(cut + 1), summary(true, 3, 0, 0, kRegistered - 3) + "\n");
}

TEST(Guard, AWorkerNeverOutlivesItsGuard) {
  const MarkDir dir;
  GuardProcess guard(dir);
  ASSERT_GT(guard.pid(), 0);
  const pid_t worker = guard.worker();
  ASSERT_GT(worker, 0);
  ::kill(guard.pid(), SIGKILL);
  guard.wait();
  // The guard cannot act on SIGKILL, and the worker's check never returns by itself, so the
  // worker's end must not depend on the guard doing anything. It may come a little after the
  // guard's, hence the polling.
  EXPECT_TRUE(gone_soon(worker));
}

TEST(Guard, StoppingTheGuardStopsTheWorkerAndContinuingContinuesIt) {
  const MarkDir dir;
  GuardProcess guard(dir);
  ASSERT_GT(guard.pid(), 0);
  const pid_t worker = guard.worker();
  ASSERT_GT(worker, 0);
  ::kill(guard.pid(), SIGTSTP);
  // WUNTRACED makes the wait return when the guard stops; without it the call would block, as a
  // stopped guard does not end.
  const int stopped = guard.wait(WUNTRACED);
  EXPECT_TRUE(WIFSTOPPED(stopped)) << stopped;
  EXPECT_TRUE(stopped_soon(worker, true));
  ::kill(guard.pid(), SIGCONT);
  EXPECT_TRUE(stopped_soon(worker, false));
  ::kill(guard.pid(), SIGTERM);
  const int status = guard.wait();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
}

}  // namespace
}  // namespace torvel::blackbox
