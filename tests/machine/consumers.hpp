// The programs that read the reports in real use, run on a report to prove it readable.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace torvel::testing {

struct ToolRun {
  int status = -1;  // exit status, or -1 when the program did not exit normally
  std::string out;
  std::string err;
};

// Runs argv[0] (a path) with `input` on its standard input.
[[nodiscard]] ToolRun run_tool(const std::vector<std::string>& argv, std::string_view input);

// Every line of the stream is exactly one JSON object to a real JSON parser.
[[nodiscard]] ::testing::AssertionResult json_lines_valid(std::string_view stream);

// The JSON parser's raw reading of `filter` (a jq filter such as ".stdout") on one line.
[[nodiscard]] std::string json_field(std::string_view line, std::string_view filter);

// The document is well-formed XML to a real XML parser.
[[nodiscard]] ::testing::AssertionResult xml_well_formed(std::string_view document);

// The XML parser's reading of the XPath string expression `xpath` (such as "string(/a/@b)").
[[nodiscard]] std::string xml_string(std::string_view document, std::string_view xpath);

// Whether the JUnit consumer's package is installed (the setup test
// machine.InstallJunitConsumerWithNpm installs it from package-lock.json into the build tree, when
// npm is there).
[[nodiscard]] bool have_junit_reader();

// The report as the JUnit consumer reads it: one line per suite and per case (read_junit.mjs).
[[nodiscard]] std::string junit_reading(std::string_view document);

}  // namespace torvel::testing

// Skips the rest of a test when the JUnit consumer's package is not installed (npm is missing, or
// the test runs outside ctest); CI sets TORVEL_REQUIRE_TEST_TOOLS so that a missing install fails
// instead of passing unseen.
#define TORVEL_NEED_JUNIT_READER()                                                      \
  do {                                                                                  \
    if (!::torvel::testing::have_junit_reader()) {                                      \
      if (std::getenv("TORVEL_REQUIRE_TEST_TOOLS") != nullptr)                          \
        FAIL() << "junit2json is missing: see machine.InstallJunitConsumerWithNpm";     \
      GTEST_SKIP() << "junit2json is missing: see machine.InstallJunitConsumerWithNpm"; \
    }                                                                                   \
  } while (false)
