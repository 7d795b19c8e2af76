// Typed checks and rows of run-time data through the runner: each type of the list, and each row,
// is a check of its own, named the same in every build, and listed, filtered and run alone.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "tests/blackbox/blackbox.hpp"
#include "tests/support/source_lines.hpp"

namespace torvel::blackbox {
namespace {

// Both paths must be defined as string literals when this file is compiled. The listing test runs
// both programs and expects the same text from them, and the other tests run only this one.
const std::string kTyped = TORVEL_TYPED_FIXTURE_PATH;
const std::string kUnoptimised = TORVEL_TYPED_UNOPTIMISED_PATH;

// The number of the first line of the fixture that starts with `start`.
std::string line_of(std::string_view start) {
  // Reading the number from the fixture's source keeps the JSON test right when lines are added
  // above the registration there.
  const std::size_t n =
      testing::line_starting_with(testing::source_lines("tests/registered/typed.cpp"), start);
  // A zero is taken as no match. The words "not found" then stand in the expected JSON where a
  // number belongs, so a renamed registration shows up in the failure text.
  return n == 0 ? "not found" : std::to_string(n);
}

// data_rows.cpp comes before typed.cpp; its rows stand where their registration does.
TEST(TypedChecks, ListOneInstancePerTypeNamedAsWrittenInEveryBuild) {
  for (const std::string& program : {kTyped, kUnoptimised}) {
    // The total of 11 is five data checks (one before the rows, three rows, one after) and six
    // typed ones (three types, two types and the plain check). Adding a type or a row changes it,
    // and the filtered-out counts in the tests below with it.
    expect_run(run(program, {"--list"}), 0,
               "data::first: test\n"
               "data::doubles::word_1: test\n"
               "data::doubles::word_2: test\n"
               "data::doubles::word_3: test\n"
               "data::last: test\n"
               "typed::keeps_order<std::vector<int>>: test\n"
               "typed::keeps_order<std::deque<int>>: test\n"
               "typed::keeps_order<std::array<int, 3>>: test\n"
               "typed::size<char>: test\n"
               "typed::size<std::map<int, std::vector<int>>>: test\n"
               "typed::plain: test\n"
               "\n11 tests, 0 benchmarks\n",
               "");
  }
}

TEST(TypedChecks, RunAndFilterEachInstanceAlone) {
  // The filter is a part of the name, so it picks all three instances of one body and leaves 8 of
  // the 11 out.
  expect_run(run(kTyped, {"--test-threads", "1", "keeps_order"}), 0,
             running(3) +
                 "test typed::keeps_order<std::vector<int>> ... ok\n"
                 "test typed::keeps_order<std::deque<int>> ... ok\n"
                 "test typed::keeps_order<std::array<int, 3>> ... ok\n\n" +
                 summary(true, 3, 0, 0, 8) + "\n",
             "");
  // With --exact the whole name must match, including the comma and space inside the angle
  // brackets, so one check runs and 10 are filtered out. The body is registered as ignored, hence
  // --include-ignored to get "ok" instead of an ignored line.
  expect_run(run(kTyped, {"--test-threads", "1", "--include-ignored", "--exact",
                          "typed::size<std::map<int, std::vector<int>>>"}),
             0,
             running(1) + "test typed::size<std::map<int, std::vector<int>>> ... ok\n\n" +
                 summary(true, 1, 0, 0, 10) + "\n",
             "");
}

TEST(TypedChecks, JsonListingPutsEveryInstanceAtTheMacro) {
  const ProcessResult r =
      run(kTyped, {"-Z", "unstable-options", "--format", "json", "--list", "size"}, kGateEnv);
  const std::string line = line_of("TORVEL_TYPED_CHECK(typed::size,");
  // Both instances share one position, that of the name inside the macro call.
  // "TORVEL_TYPED_CHECK(" takes 19 columns, so the name starts at column 20, and "typed::size" has
  // 11 characters, which puts the end column at 31, one past the last.
  const auto at = [&](std::string_view name) {
    return "{ \"type\": \"test\", \"event\": \"discovered\", \"name\": \"" + std::string(name) +
           "\", \"ignore\": true, \"ignore_message\": \"later\", \"source_path\": "
           "\"tests/registered/typed.cpp\", \"start_line\": " +
           line + ", \"start_col\": 20, \"end_line\": " + line + ", \"end_col\": 31 }\n";
  };
  expect_run(r, 0,
             "{ \"type\": \"suite\", \"event\": \"discovery\" }\n" + at("typed::size<char>") +
                 at("typed::size<std::map<int, std::vector<int>>>") +
                 "{ \"type\": \"suite\", \"event\": \"completed\", \"tests\": 2, \"benchmarks\": "
                 "0, \"total\": 2, \"ignored\": 2 }\n",
             "");
}

TEST(DataRows, EachRowRunsAndFailsAloneWithItsOwnReport) {
  const ProcessResult r = run(kTyped, {"--test-threads", "1", "data::"});
  std::vector<std::string> positions;
  // One failed row is enough to make the whole run exit with 101, though the four other checks
  // pass and the check after the failed row still runs.
  EXPECT_EQ(r.exit_status, 101) << describe(r);
  // The position in the report is masked before the comparison and collected in the vector, so the
  // expected text does not depend on where the failing line stands.
  EXPECT_EQ(mask_positions(normalise(r.out), &positions),
            running(5) +
                "test data::first ... ok\n"
                "test data::doubles::word_1 ... ok\n"
                "test data::doubles::word_2 ... ok\n"
                "test data::doubles::word_3 ... FAILED\n"
                "test data::last ... ok\n"
                "\nfailures:\n\n---- data::doubles::word_3 stdout ----\n" +
                report("data::doubles::word_3",
                       "assertion `left == right` failed\n  left: 6\n right: 7") +
                std::string(kNote) + "\n\nfailures:\n    data::doubles::word_3\n\n" +
                summary(false, 4, 1, 0, 6) + "\n");
  // This has to stop the test on a mismatch, because the next line reads the first element.
  ASSERT_EQ(positions.size(), 1u);
  EXPECT_TRUE(positions[0].starts_with("tests/registered/data_rows.cpp:")) << positions[0];
}

}  // namespace
}  // namespace torvel::blackbox
