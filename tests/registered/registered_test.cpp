// Self-registered checks through the runner: three sources, a static library and a table, listed
// and run in one order whatever the order of linking, each at its macro's position; a name
// registered twice stops the executable before anything runs.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <string_view>

#include "tests/blackbox/blackbox.hpp"
#include "tests/support/mask.hpp"

namespace torvel::blackbox {
namespace {

// Two executables with the same checks, linked in different orders, so output that depended on the
// link order would differ between them.
const std::string kForward = TORVEL_REGISTERED_PATH;
const std::string kReverse = TORVEL_REGISTERED_REVERSE_PATH;

// The number of the first line of `file` (from the source root) that starts with `start`.
std::string line_of(std::string_view file, std::string_view start) {
  std::ifstream in(std::string(TORVEL_SOURCE_ROOT) + "/" + std::string(file));
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    // Counted before the comparison, so the first line is 1, as in the positions the runner
    // prints.
    ++number;
    if (line.starts_with(start)) {
      return std::to_string(number);
    }
  }
  // Not a number on purpose: it goes into the expected text, so a fixture line that was reworded
  // shows up as a mismatch that names the cause.
  return "not found";
}

// A check's JSON discovery line, at the line where `macro` stands in `file`, from column `col` for
// as many columns as the check's name has (the function's name, for a table's check).
std::string discovered(std::string_view name, std::string_view file, std::string_view macro,
                       std::size_t col, std::string_view ignore_message = {},
                       std::size_t length = 0) {
  // The check starts and ends on this one line, and its end column is one past the name's last
  // character: board::answers has 14 characters and starts at column 14, so it ends at 28. The
  // table's check passes length 5 for its function `first`, giving 6 to 11, because its registered
  // name is longer than that. A length of 0 means the name's own size.
  const std::string line = line_of(file, macro);
  return "{ \"type\": \"test\", \"event\": \"discovered\", \"name\": \"" + std::string(name) +
         "\", \"ignore\": " + (ignore_message.empty() ? "false" : "true") +
         ", \"ignore_message\": \"" + std::string(ignore_message) + "\", \"source_path\": \"" +
         std::string(file) + "\", \"start_line\": " + line +
         ", \"start_col\": " + std::to_string(col) + ", \"end_line\": " + line +
         ", \"end_col\": " + std::to_string(col + (length != 0 ? length : name.size())) + " }\n";
}

// The plain listing does not mark ignored checks: board::answers stands here like the others and
// counts among the 8. Only the JSON listing tells it apart.
constexpr std::string_view kListing =
    "table::first: test\n"
    "codec::varint::round_trips: test\n"
    "codec::varint::rejects_overlong: test\n"
    "codec::fails_on_purpose: test\n"
    "board::answers: test\n"
    "board::links_slowly: test\n"
    "zeta::fixture_sees_its_members: test\n"
    "zeta::fixture_constructor_fails: test\n"
    "\n8 tests, 0 benchmarks\n";

// The table's check first, then the self-registered ones by source path and line: alpha.cpp,
// lib/board.cpp, zeta.cpp, although the reverse build links zeta.cpp first.
TEST(SelfRegisteredChecks, ListInOneOrderWhateverTheLinkOrder) {
  // Both programs are held to the same constant, not just to each other, so an order that is
  // stable but wrong fails too.
  expect_run(run(kForward, {"--list"}), 0, kListing, "");
  expect_run(run(kReverse, {"--list"}), 0, kListing, "");
}

// The start columns follow from the macro's spelling. TORVEL_CHECK( takes 13 columns, so the name
// starts at 14. With a fixture the name comes after its argument: TORVEL_CHECK_F(Image, and a
// space take 22, giving 23, and the longer NoBoard gives 25.
TEST(SelfRegisteredChecks, JsonListingGivesEachTheNameOfItsMacro) {
  const std::string alpha = "tests/registered/alpha.cpp";
  const std::string board = "tests/registered/lib/board.cpp";
  const std::string zeta = "tests/registered/zeta.cpp";
  // Each macro prefix is just long enough to pick one line of its source, since line_of stops at
  // the first match; codec::varint alone would find round_trips for both varint checks.
  const std::string want =
      "{ \"type\": \"suite\", \"event\": \"discovery\" }\n" +
      discovered("table::first", "tests/registered/table.cpp", "void first()", 6, {}, 5) +
      discovered("codec::varint::round_trips", alpha, "TORVEL_CHECK(codec::varint::round", 14) +
      discovered("codec::varint::rejects_overlong", alpha, "TORVEL_CHECK(codec::varint::rej", 14) +
      discovered("codec::fails_on_purpose", alpha, "TORVEL_CHECK(codec::fails", 14) +
      discovered("board::answers", board, "TORVEL_CHECK(board::answers", 14,
                 "needs a Vardenix board") +
      discovered("board::links_slowly", board, "TORVEL_CHECK(board::links", 14) +
      discovered("zeta::fixture_sees_its_members", zeta, "TORVEL_CHECK_F(Image,", 23) +
      discovered("zeta::fixture_constructor_fails", zeta, "TORVEL_CHECK_F(NoBoard,", 25) +
      "{ \"type\": \"suite\", \"event\": \"completed\", \"tests\": 8, \"benchmarks\": 0, "
      "\"total\": 8, \"ignored\": 1 }\n";
  // The lines are looked up in the sources once, and both link orders must then give the same
  // text.
  for (const std::string& program : {kForward, kReverse}) {
    expect_run(run(program, {"-Z", "unstable-options", "--format", "json", "--list"}, kGateEnv), 0,
               want, "");
  }
}

// Runs every check on one thread, so that the results come in listing order and can be compared as
// a whole. Positions are masked out of the text and checked on their own afterwards, which keeps
// the expected output free of line numbers.
TEST(SelfRegisteredChecks, RunWithTheirOptionsAndReportLikeTableRows) {
  const ProcessResult r = run(kReverse, {"--test-threads", "1"});
  std::vector<std::string> positions;
  const std::string out = mask_positions(normalise(r.out), &positions);
  EXPECT_EQ(r.exit_status, 101) << describe(r);
  // The summary accounts for all 8: five pass, among them the one that is expected to panic, two
  // fail, and board::answers is ignored without running.
  EXPECT_EQ(out, running(8) +
                     "test table::first ... ok\n"
                     "test codec::varint::round_trips ... ok\n"
                     "test codec::varint::rejects_overlong - should panic ... ok\n"
                     "test codec::fails_on_purpose ... FAILED\n"
                     "test board::answers ... ignored, needs a Vardenix board\n"
                     "test board::links_slowly ... ok\n"
                     "test zeta::fixture_sees_its_members ... ok\n"
                     "test zeta::fixture_constructor_fails ... FAILED\n"
                     "\nfailures:\n\n---- codec::fails_on_purpose stdout ----\n" +
                     report("codec::fails_on_purpose",
                            "assertion `left == right` failed\n  left: 4\n right: 5") +
                     "\n---- zeta::fixture_constructor_fails stdout ----\n" +
                     report("zeta::fixture_constructor_fails", "no board attached") +
                     "\n\nfailures:\n    codec::fails_on_purpose\n"
                     "    zeta::fixture_constructor_fails\n\n" +
                     summary(false, 5, 2, 1, 0) + "\n");
  EXPECT_EQ(normalise(r.err), "");
  // Fatal, because the lines below index both positions. They come in report order, the failed
  // assertion first and then the fixture's constructor.
  ASSERT_EQ(positions.size(), 2u);
  EXPECT_TRUE(positions[0].starts_with(
      "tests/registered/alpha.cpp:" +
      line_of("tests/registered/alpha.cpp", "  torvel::assert_eq(doubled(2), 5)") + ":"))
      << positions[0];
  // The fixture's constructor, where it failed.
  EXPECT_TRUE(positions[1].starts_with(
      "tests/registered/zeta.cpp:" + line_of("tests/registered/zeta.cpp", "  NoBoard() {") + ":"))
      << positions[1];
}

// The filter word codec keeps the three checks of alpha.cpp, so the other five are counted as
// filtered out. The run is forward here and reverse in the plain test above, so each build is run
// once.
TEST(SelfRegisteredChecks, JsonRunReportsThemAsTableRows) {
  const ProcessResult r =
      run(kForward, {"-Z", "unstable-options", "--format", "json", "--test-threads", "1", "codec"},
          kGateEnv);
  EXPECT_EQ(r.exit_status, 101) << describe(r);
  // The position in the escaped report, from "panicked at " to the escaped line end.
  std::vector<std::string> found;
  // The report sits inside a JSON string, where its line end is a backslash and an n, so the mask
  // looks for those two characters after the colon and not for a real newline. The text it
  // replaces is collected in `found`.
  const std::string out = testing::apply_mask(
      normalise(r.out), {"panicked at ", testing::up_to(":\\n"), "POS"}, &found);
  // One failing check means one report. Fatal, since found[0] is read next.
  ASSERT_EQ(found.size(), 1u) << r.out;
  EXPECT_TRUE(found[0].starts_with(
      "tests/registered/alpha.cpp:" +
      line_of("tests/registered/alpha.cpp", "  torvel::assert_eq(doubled(2), 5)") + ":"))
      << r.out;
  // The expected panic of rejects_overlong gives a plain ok event with no captured output; only
  // the failed check carries its report in stdout.
  EXPECT_EQ(
      out,
      "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 3 }\n"
      "{ \"type\": \"test\", \"event\": \"started\", \"name\": \"codec::varint::round_trips\" }\n"
      "{ \"type\": \"test\", \"name\": \"codec::varint::round_trips\", \"event\": \"ok\" }\n"
      "{ \"type\": \"test\", \"event\": \"started\", \"name\": \"codec::varint::rejects_overlong\" "
      "}\n"
      "{ \"type\": \"test\", \"name\": \"codec::varint::rejects_overlong\", \"event\": \"ok\" }\n"
      "{ \"type\": \"test\", \"event\": \"started\", \"name\": \"codec::fails_on_purpose\" }\n"
      "{ \"type\": \"test\", \"name\": \"codec::fails_on_purpose\", \"event\": \"failed\", "
      "\"stdout\": \"\\nthread 'codec::fails_on_purpose' (TID) panicked at POS:\\nassertion "
      "`left == right` failed\\n  left: 4\\n right: 5\\n\" }\n"
      "{ \"type\": \"suite\", \"event\": \"failed\", \"passed\": 2, \"failed\": 1, \"ignored\": 0, "
      "\"measured\": 0, \"filtered_out\": 5, \"exec_time\": N }\n");
  EXPECT_EQ(r.err, "");
}

// Both positions, in the order the run would have listed them, and nothing on standard output.
TEST(SelfRegisteredChecks, ANameRegisteredTwiceStopsTheExecutableFirst) {
  const std::string a = "tests/registered/dup_a.cpp";
  const std::string b = "tests/registered/dup_b.cpp";
  // Both registrations are at column 14, just after TORVEL_CHECK( as in the listing. The source
  // that sorts first by path is named first.
  const std::string want = "error: two checks are named \"dup::same\": at " + a + ":" +
                           line_of(a, "TORVEL_CHECK(dup::same)") + ":14 and at " + b + ":" +
                           line_of(b, "TORVEL_CHECK(dup::same)") + ":14\n";
  // A plain run, a listing and a request for help. The last two run no checks in any case, so
  // their status of 101 and empty output show that the names are compared before the arguments are
  // acted on.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"--list"}, {"--help"}}) {
    expect_run(run(TORVEL_DUPLICATE_PATH, args), 101, "", want);
  }
}

}  // namespace
}  // namespace torvel::blackbox
