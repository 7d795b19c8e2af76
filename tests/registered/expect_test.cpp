// Expectations through the runner: every failing one reports at once and the check goes on, then
// fails at its end saying how many failed; a fault in a thread the check started counts too.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/blackbox/blackbox.hpp"

namespace torvel::blackbox {
namespace {

const std::string kExpect = TORVEL_EXPECT_FIXTURE_PATH;
constexpr std::string_view kFile = "tests/registered/expect.cpp";

// "tests/registered/expect.cpp:{line}:" for the first line of the fixture that starts with `start`.
std::string at_line_of(std::string_view start) {
  std::ifstream in(std::string(TORVEL_SOURCE_ROOT) + "/" + std::string(kFile));
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    if (line.starts_with(start)) {
      return std::string(kFile) + ":" + std::to_string(number) + ":";
    }
  }
  return "not found";
}

// The reports of the two failing checks, positions masked, in the order they are written.
const std::string kBothFaults =
    report("expect::shows_both_faults",
           "expectation failed: size < limit: for the image\n  left: 9\n right: 8") +
    std::string(kNote) +
    report("expect::shows_both_faults",
           "expectation `left == right` failed\n  left: [1, 2]\n right: [1, 3]") +
    report("expect::shows_both_faults", "2 expectations failed");
const std::string kChildFault =
    report("<unnamed>", "expectation `left != right` failed\n  left: 4\n right: 4") +
    report("expect::counts_a_child_threads_fault", "1 expectation failed");

// Where each report stands: the expectation, then the check's own position for the count.
void expect_positions(const std::vector<std::string>& positions) {
  const std::vector<std::string> lines = {
      at_line_of("  TORVEL_EXPECT(size < limit"), at_line_of("  torvel::expect_eq(std::vector"),
      at_line_of("TORVEL_CHECK(expect::shows_both_faults)") + "14",
      at_line_of("  std::thread child("), at_line_of("TORVEL_CHECK(expect::counts_a_child") + "14"};
  ASSERT_EQ(positions.size(), lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_TRUE(positions[i].starts_with(lines[i])) << positions[i] << " is not at " << lines[i];
  }
}

TEST(Expectations, EveryFaultReportsAndTheCheckFailsAtItsEnd) {
  const ProcessResult r = run(kExpect, {"--test-threads", "1"});
  std::vector<std::string> positions;
  EXPECT_EQ(r.exit_status, 101) << describe(r);
  EXPECT_EQ(mask_positions(normalise(r.out), &positions),
            running(3) +
                "test expect::shows_both_faults ... FAILED\n"
                "test expect::counts_a_child_threads_fault ... FAILED\n"
                "test expect::passes_when_all_hold ... ok\n"
                "\nfailures:\n\n---- expect::shows_both_faults stdout ----\n" +
                kBothFaults + "\n---- expect::counts_a_child_threads_fault stdout ----\n" +
                kChildFault +
                "\n\nfailures:\n    expect::counts_a_child_threads_fault\n"
                "    expect::shows_both_faults\n\n" +
                summary(false, 1, 2, 0, 0) + "\n");
  EXPECT_EQ(r.err, "");
  expect_positions(positions);
}

// The same reports, escaped, as each failed check's captured output.
TEST(Expectations, JsonCarriesEveryReportOfTheCheck) {
  const ProcessResult r =
      run(kExpect, {"-Z", "unstable-options", "--format", "json", "--test-threads", "1"}, kGateEnv);
  EXPECT_EQ(r.exit_status, 101) << describe(r);
  // Escaped line ends read as plain ones, so that the masked texts compare as above.
  std::string out = normalise(r.out);
  for (std::size_t at = 0; (at = out.find("\\n", at)) != std::string::npos;) {
    out.replace(at, 2, "\n");
  }
  std::vector<std::string> positions;
  const auto escaped_quotes = [](std::string text) {
    for (std::size_t at = 0; (at = text.find('"', at)) != std::string::npos; at += 2) {
      text.insert(at, "\\");
    }
    return text;
  };
  EXPECT_EQ(
      mask_positions(out, &positions),
      "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 3 }\n"
      "{ \"type\": \"test\", \"event\": \"started\", \"name\": \"expect::shows_both_faults\" }\n"
      "{ \"type\": \"test\", \"name\": \"expect::shows_both_faults\", \"event\": \"failed\", "
      "\"stdout\": \"" +
          escaped_quotes(kBothFaults) +
          "\" }\n"
          "{ \"type\": \"test\", \"event\": \"started\", \"name\": "
          "\"expect::counts_a_child_threads_fault\" }\n"
          "{ \"type\": \"test\", \"name\": \"expect::counts_a_child_threads_fault\", "
          "\"event\": \"failed\", \"stdout\": \"" +
          escaped_quotes(kChildFault) +
          "\" }\n"
          "{ \"type\": \"test\", \"event\": \"started\", \"name\": "
          "\"expect::passes_when_all_hold\" }\n"
          "{ \"type\": \"test\", \"name\": \"expect::passes_when_all_hold\", \"event\": \"ok\" "
          "}\n"
          "{ \"type\": \"suite\", \"event\": \"failed\", \"passed\": 1, \"failed\": 2, "
          "\"ignored\": 0, \"measured\": 0, \"filtered_out\": 0, \"exec_time\": N }\n");
  EXPECT_EQ(r.err, "");
  expect_positions(positions);
}

}  // namespace
}  // namespace torvel::blackbox
