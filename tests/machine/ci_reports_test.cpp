// The detailed JUnit report (TORVEL_JUNIT_DETAIL) as CI pages read it: three readers that CI
// systems use (junit2json and test-results-parser from npm, junitparser from Debian) each show
// every failure's message and text, every ignored check as a skip and the run's counts, for one
// report and for the reports of a sharded run merged (by junit-report-merger and by junitparser)
// or read together.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/machine/consumers.hpp"
#include "tests/machine/run_reports.hpp"
#include "tests/support/mask.hpp"
#include "tests/support/process.hpp"
#include "tests/support/source_lines.hpp"

namespace torvel::testing {
namespace {

const std::string kFixture = FIXTURE_PROGRAM;
// Every fixture check but the one that aborts the process and the two that sleep.
const std::vector<std::string> kQuickChecks = {"--skip",  "double_panic", "--skip",
                                               "runs_61", "--skip",       "sleeps"};
const std::vector<std::string> kNpmReaders = {"junit2json", "test-results-parser"};
const std::string kJunitparser = "junitparser";

ToolRun run_reader(const std::string& reader, const std::vector<std::string>& files) {
  std::vector<std::string> argv;
  if (reader == kJunitparser) {
    argv = {JUNIT_PYTHON_PROGRAM, CI_READER_PY};
  } else {
    argv = {NODE_PROGRAM, CI_READER_CJS, reader};
  }
  argv.insert(argv.end(), files.begin(), files.end());
  return run_tool(argv, "");
}

// Whether every reader and the merger can be loaded: status 3 says one cannot.
bool have_ci_readers() {
  static const bool have = [] {
    for (const std::string& reader : {kNpmReaders[0], kNpmReaders[1], kJunitparser}) {
      if (std::string(reader == kJunitparser ? JUNIT_PYTHON_PROGRAM : NODE_PROGRAM).empty() ||
          run_reader(reader, {"/dev/null"}).status == 3) {
        return false;
      }
    }
    return run_reader("merge", {"/dev/null"}).status != 3;
  }();
  return have;
}

#define NEED_CI_READERS()                                                                       \
  do {                                                                                          \
    if (!have_ci_readers()) {                                                                   \
      constexpr const char* kWhy =                                                              \
          "a JUnit reader is missing: npm's (machine.InstallJunitConsumerWithNpm) or Debian's " \
          "python3-junitparser";                                                                \
      if (std::getenv("TORVEL_REQUIRE_TEST_TOOLS") != nullptr) FAIL() << kWhy;                  \
      GTEST_SKIP() << kWhy;                                                                     \
    }                                                                                           \
  } while (false)

// What a reader saw, thread ids and the once-per-process backtrace note left out (which result
// carries the note depends on how the checks were split), and a text's final line feeds too,
// which test-results-parser trims.
struct Reading {
  std::string counts;
  std::string suites;
  std::vector<std::string> cases;  // sorted
  std::vector<std::string> texts;  // sorted
  std::vector<std::string> skips;  // sorted
};

Reading read_with(const std::string& reader, const std::vector<std::string>& files) {
  const ToolRun run = run_reader(reader, files);
  EXPECT_EQ(run.status, 0) << reader << ": " << run.err;
  Reading r;
  const std::string note =
      "note: run with `TORVEL_BACKTRACE=1` environment variable to display a backtrace";
  for (std::string line : lines_of(run.out)) {
    line = apply_mask(line, {"' (", digits_before(") panicked at"), "{tid}"});
    if (const std::size_t at = line.find(note); at != std::string::npos) {
      line.erase(at, note.size());
    }
    while (line.starts_with("text ") && line.ends_with("\\n\"")) line.erase(line.size() - 3, 2);
    if (line.starts_with("tests=")) {
      r.counts = line;
    } else if (line.starts_with("suites=")) {
      r.suites = line;
    } else if (line.starts_with("case ")) {
      r.cases.push_back(line);
    } else if (line.starts_with("text ")) {
      r.texts.push_back(line);
    } else if (line.starts_with("skip ")) {
      r.skips.push_back(line);
    } else {
      ADD_FAILURE() << reader << " printed " << line;
    }
  }
  for (auto* lines : {&r.cases, &r.texts, &r.skips}) std::sort(lines->begin(), lines->end());
  return r;
}

class CiReports : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("torvel-ci-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // The fixture's detailed report, in a file; `env` adds the shard settings.
  std::string report(const std::string& file,
                     std::vector<std::pair<std::string, std::string>> env = {}) {
    std::vector<std::string> args = {"--format", "junit"};
    args.insert(args.end(), kQuickChecks.begin(), kQuickChecks.end());
    env.emplace_back("TORVEL_JUNIT_DETAIL", "1");
    const ProcessResult r = run_gated(kFixture, args, env);
    EXPECT_EQ(r.exit_status, 101) << describe(r);
    EXPECT_TRUE(xml_well_formed(r.out));
    const std::string path = (dir_ / file).string();
    std::ofstream(path, std::ios::binary) << r.out;
    return path;
  }

  std::filesystem::path dir_;
};

std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(CiReports, EachReaderShowsEveryFailureEverySkipAndTheCounts) {
  NEED_CI_READERS();
  const std::string whole = report("whole.xml");
  const std::string xml = file_text(whole);
  // The fixture's quick checks: 17 selected, 7 of them failing and 2 ignored, each with a case.
  EXPECT_EQ(xml_string(xml, "string(/testsuites/@tests)"), "17");
  EXPECT_EQ(xml_string(xml, "count(//testcase)"), "17");
  EXPECT_EQ(xml_string(xml, "count(//testcase[failure[@message != '']])"), "7");
  EXPECT_EQ(xml_string(xml, "count(//testcase[skipped])"), "2");
  EXPECT_EQ(xml_string(xml, "string(/testsuites/testsuite/@name)"), "torvel-check-fixture");

  const Reading first = read_with(kNpmReaders[0], {whole});
  EXPECT_EQ(first.counts, "tests=17 failures=7 skipped=2");
  EXPECT_EQ(first.suites, "suites=1");
  EXPECT_EQ(first.cases.size(), 17U);
  const auto has = [](const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  EXPECT_TRUE(
      has(first.cases, "case \"fails_assert_eq\" fail \"assertion `left == right` failed\""));
  // The report's position, whose column is the compiler's (fixture_reports_test.cpp), between.
  EXPECT_TRUE(std::any_of(first.texts.begin(), first.texts.end(), [](const std::string& line) {
    return line.starts_with(
               "text \"fails_assert_eq\" \"thread 'fixture::fails_assert_eq' ({tid}) "
               "panicked at tests/fixture/fixture.cpp:") &&
           line.ends_with(":\\nassertion `left == right` failed\\n  left: 2\\n right: 3\"");
  })) << ::testing::PrintToString(first.texts);
  EXPECT_TRUE(has(first.cases, "case \"ignored_with_reason\" skip \"\""));
  EXPECT_TRUE(has(first.skips, "skip \"ignored_with_reason\" \"needs a Vardenix board\""));
  EXPECT_TRUE(has(first.skips, "skip \"ignored_plain\" \"ignored\""));
  std::size_t failing = 0;
  for (const std::string& line : first.cases) {
    if (line.find("\" fail ") == std::string::npos) continue;
    ++failing;
    EXPECT_FALSE(line.ends_with(" fail \"\"")) << "a failure without a message: " << line;
  }
  EXPECT_EQ(failing, 7U);
  EXPECT_EQ(first.texts.size(), 7U);

  // The other readers see the same; test-results-parser shows no reason for a skip.
  for (const std::string& reader : {kNpmReaders[1], kJunitparser}) {
    SCOPED_TRACE(reader);
    const Reading other = read_with(reader, {whole});
    EXPECT_EQ(other.counts, first.counts);
    EXPECT_EQ(other.suites, first.suites);
    EXPECT_EQ(other.cases, first.cases);
    EXPECT_EQ(other.texts, first.texts);
    if (reader == kJunitparser) {
      EXPECT_EQ(other.skips, first.skips);
    }
  }
}

TEST_F(CiReports, MergedShardReportsKeepEveryCaseTheCountsAndOneSuitePerShard) {
  NEED_CI_READERS();
  const Reading whole = read_with(kJunitparser, {report("whole.xml")});
  std::vector<std::string> shards;
  for (int i = 0; i < 3; ++i) {
    shards.push_back(report("shard-" + std::to_string(i) + ".xml",
                            {{"TEST_TOTAL_SHARDS", "3"}, {"TEST_SHARD_INDEX", std::to_string(i)}}));
    EXPECT_EQ(xml_string(file_text(shards.back()), "string(//testsuite/@name)"),
              "torvel-check-fixture (shard " + std::to_string(i) + " of 3)");
    EXPECT_EQ(xml_string(file_text(shards.back()), "string(//testsuite/@id)"), std::to_string(i));
  }
  const std::string by_merger = (dir_ / "merged-jrm.xml").string();
  ASSERT_EQ(run_reader("merge", {by_merger, shards[0], shards[1], shards[2]}).status, 0);
  const std::string by_junitparser = (dir_ / "merged-junitparser.xml").string();
  const ToolRun merged = run_tool({JUNIT_PYTHON_PROGRAM, CI_READER_PY, "--merge", by_junitparser,
                                   shards[0], shards[1], shards[2]},
                                  "");
  ASSERT_EQ(merged.status, 0) << merged.err;

  struct Read {
    std::string reader;
    std::vector<std::string> files;
  };
  std::vector<Read> reads;
  for (const std::string& reader : {kNpmReaders[0], kNpmReaders[1], kJunitparser}) {
    reads.push_back({reader, {by_merger}});
    reads.push_back({reader, {by_junitparser}});
  }
  reads.push_back({kNpmReaders[1], shards});  // read together, as CI takes a glob of files
  reads.push_back({kJunitparser, shards});
  for (const Read& read : reads) {
    SCOPED_TRACE(read.reader + " reading " + read.files.front());
    const Reading r = read_with(read.reader, read.files);
    EXPECT_EQ(r.counts, whole.counts);
    EXPECT_EQ(r.suites, "suites=3");
    EXPECT_EQ(r.cases, whole.cases);
    EXPECT_EQ(r.texts, whole.texts);
    if (read.reader != kNpmReaders[1]) {
      EXPECT_EQ(r.skips, whole.skips);
    }
  }
}

}  // namespace
}  // namespace torvel::testing
