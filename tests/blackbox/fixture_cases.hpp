// The fixture executable's checks, and the texts they make the runner print.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "runtime/panic.hpp"
#include "tests/blackbox/blackbox.hpp"
#include "tests/support/mask.hpp"
#include "tests/support/source_lines.hpp"

namespace torvel::blackbox {

inline constexpr int kFixtureChecks = 20;

// Runs the fixture, one check at a time unless the arguments say otherwise.
inline ProcessResult fixture(std::vector<std::string> args, Env env = {},
                             StdoutMode mode = StdoutMode::Pipe) {
  args.insert(args.begin(), {"--test-threads", "1"});
  return run(kFixture, std::move(args), std::move(env), mode);
}

// "---- {name} stdout ----\n{output}\n": one output block of a section.
inline std::string block(std::string_view name, std::string_view output) {
  return "---- " + std::string(name) + " stdout ----\n" + std::string(output) + "\n";
}

// Captured outputs, after normalise() and mask_positions().
inline const std::string kOutAssertEq =
    "before the assertion\n" +
    report("fixture::fails_assert_eq", "assertion `left == right` failed\n  left: 2\n right: 3");
inline const std::string kOutElfError =
    report("fixture::fails_with_elf_error",
           "called `unwrap` on an error result: Link(\"unknown Vardenix relocation 12\")");
inline const std::string kOutWrongMessage =
    report("fixture::should_panic_wrong_message", "beta") +
    "note: panic did not contain expected string\n      panic message: \"beta\"\n expected "
    "substring: \"alpha\"";
inline const std::string kOutNonText =
    report("fixture::should_panic_non_text", kNonTextPayload) +
    "note: expected panic with string value,\n found non-string value: `int`\n     expected "
    "substring: \"alpha\"";
// Each invalid byte is shown as U+FFFD.
inline const std::string kOutInvalidUtf8 =
    "bad \xEF\xBF\xBD\xEF\xBF\xBD bytes\n" +
    report("fixture::invalid_utf8_then_fails", "invalid output");
inline const std::string kOutMarkup = "quote \" backslash \\ ctrl \x01 cdata ]]> pi <?x\n" +
                                      report("fixture::markup_then_fails", "markup & <escapes>");
inline const std::string kOutIgnoredRan =
    report("fixture::ignored_with_reason", "ran an ignored check");

// The message of a should-panic check that returned: the descriptor's position follows when the
// fixture records one, so it is read from the output and checked against the source.
inline constexpr std::string_view kDidNotPanic = "test did not panic as expected";

// Replaces each "tests/fixture/fixture.cpp:{line}:{column}" by "POS" and returns the positions
// found, in order, for expect_fixture_positions().
inline std::string mask_fixture_positions(std::string_view text, std::vector<std::string>* found) {
  return testing::apply_mask(text,
                             {.marker = "tests/fixture/fixture.cpp:",
                              .part_end = testing::line_column(),
                              .placeholder = "POS",
                              .marker_too = true},
                             found);
}

// The whole of a fixture run's stream, normalised and with its positions masked.
inline std::string masked(std::string_view text, std::vector<std::string>* found = nullptr) {
  return mask_fixture_positions(normalise(text), found);
}

// The fixture's source, line by line, to check the positions that failure reports name.
inline std::vector<std::string> fixture_source() {
  return testing::source_lines("tests/fixture/fixture.cpp");
}

// Each position must be "tests/fixture/fixture.cpp:{line}:{column}", naming a line that holds the
// matching token (the failing call or its message).
inline void expect_fixture_positions(const std::vector<std::string>& found,
                                     const std::vector<std::string_view>& tokens) {
  static const std::vector<std::string> source = fixture_source();
  ASSERT_EQ(found.size(), tokens.size());
  constexpr std::string_view kFile = "tests/fixture/fixture.cpp:";
  for (std::size_t i = 0; i < found.size(); ++i) {
    SCOPED_TRACE(found[i]);
    ASSERT_TRUE(found[i].starts_with(kFile));
    const std::string rest = found[i].substr(kFile.size());
    const std::size_t colon = rest.find(':');
    ASSERT_NE(colon, std::string::npos);
    const std::string line = rest.substr(0, colon);
    const std::string col = rest.substr(colon + 1);
    ASSERT_TRUE(!line.empty() && line.find_first_not_of("0123456789") == std::string::npos);
    ASSERT_TRUE(!col.empty() && col.find_first_not_of("0123456789") == std::string::npos);
    const std::size_t n = std::stoul(line);
    ASSERT_TRUE(n >= 1 && n <= source.size());
    EXPECT_NE(source[n - 1].find(tokens[i]), std::string::npos)
        << "line " << n << " is: " << source[n - 1];
    EXPECT_GE(std::stoul(col), 1u);
  }
}

// Status and both streams, masked; the positions found (standard output first) must name the
// source lines that hold `tokens`.
inline void expect_masked_run(const ProcessResult& r, int status, std::string_view out,
                              std::string_view err, const std::vector<std::string_view>& tokens) {
  EXPECT_FALSE(r.signal.has_value()) << describe(r);
  EXPECT_EQ(r.exit_status, status) << describe(r);
  std::vector<std::string> found;
  EXPECT_EQ(masked(r.out, &found), out);
  EXPECT_EQ(masked(r.err, &found), err);
  expect_fixture_positions(found, tokens);
}

}  // namespace torvel::blackbox
