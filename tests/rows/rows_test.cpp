// A table-driven registration through the runner: each row is listed, selected, run and reported
// as a check of its own, named after its table and its row, at the position of the table's
// function.
#include <gtest/gtest.h>

#include <string>

#include "tests/blackbox/blackbox.hpp"
#include "tests/support/source_lines.hpp"

namespace torvel::blackbox {
namespace {

// The fixture is an executable of its own, whose path comes from a macro; each test starts it as a
// process and judges its output and exit status.
const std::string kRows = TORVEL_ROWS_FIXTURE_PATH;

// The line of `void places_field(` in the fixture's source, where every row's position points.
std::string places_field_line() {
  // Looked up in the source at run time, so that edits which move the function in the fixture do
  // not break the expected positions.
  const std::size_t n = testing::line_starting_with(
      testing::source_lines("tests/rows/rows_fixture.cpp"), "void places_field(");
  // Zero means that no line matched. The words then land in the expected JSON, where the mismatch
  // explains itself.
  return n == 0 ? "not found" : std::to_string(n);
}

// Listing runs nothing, so the row with the wrong expectation is listed like the others and the
// exit status is 0. Rows keep the order of their table.
TEST(TableDrivenChecks, ListOneCheckPerRowAfterThePlainCheck) {
  expect_run(run(kRows, {"--list"}), 0,
             "rows::plain: test\n"
             "rows::fields::type_3: test\n"
             "rows::fields::type_8: test\n"
             "rows::fields::wrong_expectation: test\n"
             "\n4 tests, 0 benchmarks\n",
             "");
}

TEST(TableDrivenChecks, JsonListingPutsEveryRowAtTheTablesFunction) {
  // The columns frame the function's name: "void " fills columns 1 to 5, so the name starts at 6,
  // and its 12 characters make 18 the column just past it.
  const std::string at =
      "\"source_path\": \"tests/rows/rows_fixture.cpp\", \"start_line\": " + places_field_line() +
      ", \"start_col\": 6, \"end_line\": " + places_field_line() + ", \"end_col\": 18 }\n";
  const auto row = [&](std::string_view name) {
    return "{ \"type\": \"test\", \"event\": \"discovered\", \"name\": \"rows::fields::" +
           std::string(name) + "\", \"ignore\": false, \"ignore_message\": \"\", " + at;
  };
  // The filter leaves out rows::plain, so the closing event counts 3 tests and not 4.
  const ProcessResult r = run(
      kRows, {"-Z", "unstable-options", "--format", "json", "--list", "rows::fields"}, kGateEnv);
  expect_run(r, 0,
             "{ \"type\": \"suite\", \"event\": \"discovery\" }\n" + row("type_3") + row("type_8") +
                 row("wrong_expectation") +
                 "{ \"type\": \"suite\", \"event\": \"completed\", \"tests\": 3, \"benchmarks\": "
                 "0, \"total\": 3, \"ignored\": 0 }\n",
             "");
}

TEST(TableDrivenChecks, FiltersSelectRowsByTheirWholeName) {
  // "type_" matches inside two of the four full names, which leaves 2 filtered out. A single test
  // thread keeps the result lines in list order.
  expect_run(run(kRows, {"type_", "--test-threads", "1"}), 0,
             running(2) + "test rows::fields::type_3 ... ok\ntest rows::fields::type_8 ... ok\n\n" +
                 summary(true, 2, 0, 0, 2) + "\n",
             "");
  // With --exact the table's prefix is part of the name to give; one check runs and 3 are filtered
  // out.
  expect_run(run(kRows, {"--exact", "rows::fields::type_8", "--test-threads", "1"}), 0,
             running(1) + "test rows::fields::type_8 ... ok\n\n" + summary(true, 1, 0, 0, 3) + "\n",
             "");
}

TEST(TableDrivenChecks, AFailingRowFailsAloneWithItsOwnReport) {
  // Skipping the plain check leaves the three rows, and 1 filtered out in the summary.
  const ProcessResult r = run(kRows, {"--test-threads", "1", "--skip", "plain"});
  std::vector<std::string> positions;
  // The position in the failure report is masked in the text and collected apart, so the
  // comparison does not depend on the line of the assertion in the fixture.
  const std::string out = mask_positions(normalise(r.out), &positions);
  EXPECT_EQ(r.exit_status, 101) << describe(r);
  // The third row computes 0xfffabcde but expects a final f, so left and right differ in the last
  // digit. The rows before it still pass, and only this one has a report.
  EXPECT_EQ(out, running(3) +
                     "test rows::fields::type_3 ... ok\n"
                     "test rows::fields::type_8 ... ok\n"
                     "test rows::fields::wrong_expectation ... FAILED\n"
                     "\nfailures:\n\n---- rows::fields::wrong_expectation stdout ----\n" +
                     report("rows::fields::wrong_expectation",
                            "assertion `left == right` failed: relocation type 3\n"
                            "  left: 0xfffabcde\n right: 0xfffabcdf") +
                     std::string(kNote) + "\n\nfailures:\n    rows::fields::wrong_expectation\n\n" +
                     summary(false, 2, 1, 0, 1) + "\n");
  // Exactly one row failed, so one position is expected; this must hold before the first element
  // is read below.
  ASSERT_EQ(positions.size(), 1u);
  EXPECT_TRUE(positions[0].starts_with("tests/rows/rows_fixture.cpp:")) << positions[0];
}

}  // namespace
}  // namespace torvel::blackbox
