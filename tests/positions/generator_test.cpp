// The generator as the build runs it: positions follow a check function that moves, with no edit
// of the registration table, a check without a position stops the build with its name, and a
// target's tables find their functions wherever they are given.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/process.hpp"
#include "tests/support/source_lines.hpp"

namespace {

namespace fs = std::filesystem;
using torvel::testing::describe;
using torvel::testing::ProcessResult;
using torvel::testing::run_process;

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write(const fs::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

class Generator : public testing::Test {
 protected:
  void SetUp() override {
    dir_ =
        fs::temp_directory_path() / ("torvel-positions-" + std::to_string(getpid()) + "-" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs the generator over `source` written to a scratch file; the positions, or "" on failure.
  std::string positions(std::string_view source, ProcessResult* result = nullptr) {
    write(dir_ / "lib.cpp", source);
    torvel::testing::ProcessRequest request;
    request.program = TORVEL_POSITIONS_PATH;
    request.args = {(dir_ / "lib.cpp").string(), "crates/torvel-elf/src/lib.cpp",
                    (dir_ / "lib.positions.inc").string()};
    const ProcessResult r = run_process(request);
    if (result != nullptr) {
      *result = r;
    }
    return r.exit_status == 0 ? read(dir_ / "lib.positions.inc") : std::string();
  }

  fs::path dir_;
};

// The library's own source, its second check moved down three lines in a scratch copy.
TEST_F(Generator, PositionsFollowACheckFunctionThatMoves) {
  const std::string source = read(fs::path(TORVEL_SOURCE_ROOT) / "crates/torvel-elf/src/lib.cpp");
  const std::string before = positions(source);
  ASSERT_NE(before, "");

  std::string moved = source;
  const std::size_t at = moved.find("void run_relocation_is_image_relative()");
  ASSERT_NE(at, std::string::npos);
  moved.insert(at, "// Three lines\n// above the\n// definition.\n");
  const std::string after = positions(moved);

  // Each line of the table moves by as much as its function did, and nothing else changes.
  const auto record = [](const std::string& table, std::string_view name) {
    const std::size_t begin = table.find(std::string("{\"") + std::string(name));
    return begin == std::string::npos ? std::string()
                                      : table.substr(begin, table.find('\n', begin) - begin);
  };
  const std::string_view kFile = "\"crates/torvel-elf/src/lib.cpp\"";
  EXPECT_EQ(record(after, "tests::applies_vardenix_fields"),
            record(before, "tests::applies_vardenix_fields"));
  const std::string run = record(before, "tests::run_relocation_is_image_relative");
  const std::string align = record(before, "tests::section_alignment_uses_absolute_image_address");
  ASSERT_NE(run, "");
  ASSERT_NE(align, "");
  const auto shifted = [&](const std::string& line, std::size_t by) {
    const std::size_t number = line.find(kFile) + kFile.size() + 2;
    const std::size_t end = line.find(',', number);
    return line.substr(0, number) + std::to_string(std::stoul(line.substr(number)) + by) +
           line.substr(end);
  };
  EXPECT_EQ(record(after, "tests::run_relocation_is_image_relative"), shifted(run, 3));
  EXPECT_EQ(record(after, "tests::section_alignment_uses_absolute_image_address"),
            shifted(align, 3));
}

TEST_F(Generator, ACheckWithoutADefinitionFailsNamingTheCheck) {
  ProcessResult r;
  EXPECT_EQ(positions("namespace tests {\nvoid present() {}\n}\n"
                      "constexpr auto kTable = torvel::check_table(\n"
                      "    kCheckPositions,\n"
                      "    torvel::check(\"tests::present\", tests::present),\n"
                      "    torvel::check(\"tests::renamed\", tests::renamed));\n",
                      &r),
            "");
  EXPECT_EQ(r.exit_status, 1) << describe(r);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, (dir_ / "lib.cpp").string() +
                       ":7: error: check \"tests::renamed\" has no position: its function "
                       "tests::renamed is not defined as `void renamed(...) {` in this source\n");
  EXPECT_FALSE(fs::exists(dir_ / "lib.positions.inc"));
}

// The line of `fixture/{file}` that starts with `start`.
std::string fixture_line(std::string_view file, std::string_view start) {
  const std::size_t n = torvel::testing::line_starting_with(
      torvel::testing::source_lines("tests/positions/fixture/" + std::string(file)), start);
  return n == 0 ? "not found" : std::to_string(n);
}

// Built with torvel_check_positions: a function defined in another source of the target, one with
// a trailing return type, and two sources named checks.cpp, each finding its own positions.
TEST(BuiltTables, TakeTheirPositionsFromEverySourceTheyAreGiven) {
  torvel::testing::ProcessRequest request;
  request.program = TORVEL_POSITIONS_FIXTURE_PATH;
  request.args = {"-Z", "unstable-options", "--format", "json", "--list"};
  request.env = {{"TORVEL_ALLOW_UNSTABLE", "1"}};
  const ProcessResult r = run_process(request);
  const auto at = [](std::string_view name, std::string_view file, std::string_view start,
                     std::size_t length) {
    const std::string line = fixture_line(file, start);
    return "{ \"type\": \"test\", \"event\": \"discovered\", \"name\": \"" + std::string(name) +
           "\", \"ignore\": false, \"ignore_message\": \"\", \"source_path\": "
           "\"tests/positions/fixture/" +
           std::string(file) + "\", \"start_line\": " + line + ", \"start_col\": 6, " +
           "\"end_line\": " + line + ", \"end_col\": " + std::to_string(6 + length) + " }\n";
  };
  EXPECT_EQ(r.exit_status, 0) << describe(r);
  EXPECT_EQ(r.out, "{ \"type\": \"suite\", \"event\": \"discovery\" }\n" +
                       at("a::helper", "a/helpers.cpp", "void helper()", 6) +
                       at("a::trailing", "a/checks.cpp", "auto trailing()", 8) +
                       at("b::own", "b/checks.cpp", "void own()", 3) +
                       "{ \"type\": \"suite\", \"event\": \"completed\", \"tests\": 3, "
                       "\"benchmarks\": 0, \"total\": 3, \"ignored\": 0 }\n");
  EXPECT_EQ(r.err, "");
}

}  // namespace
