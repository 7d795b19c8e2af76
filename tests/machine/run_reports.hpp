// Running the executables with a machine-readable report, and what the report tests of both
// executables share.
#pragma once

#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/process.hpp"

namespace torvel::testing {

// Runs `program` with the gate open: the gate setting in its environment and
// "-Z unstable-options" in front of `args`.
inline ProcessResult run_gated(const std::string& program, std::vector<std::string> args,
                               std::vector<std::pair<std::string, std::string>> env = {}) {
  ProcessRequest launch;
  launch.program = program;
  launch.args = {"-Z", "unstable-options"};
  launch.args.insert(launch.args.end(), args.begin(), args.end());
  launch.env = std::move(env);
  launch.env.emplace_back("TORVEL_ALLOW_UNSTABLE", "1");
  return run_process(launch);
}

// The text between the first `prefix` and the next `end` after it; empty when there is none.
inline std::string_view text_after(std::string_view text, std::string_view prefix, char end) {
  const std::size_t at = text.find(prefix);
  if (at == std::string_view::npos) {
    return {};
  }
  const std::string_view rest = text.substr(at + prefix.size());
  return rest.substr(0, rest.find(end));
}

// A duration in the form the reports give it, decimal seconds with an optional fraction
// ("0.162925832", "3"); empty for any other form. Only its form and the least it can be are
// checked, never how fast the machine was.
inline std::optional<double> decimal_seconds(std::string_view text) {
  const std::size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view("0") : text.substr(point + 1);
  const auto all_digits = [](std::string_view s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
  };
  if (!all_digits(whole) || !all_digits(fraction)) {
    return std::nullopt;
  }
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

constexpr std::string_view kXmlDeclaration = R"(<?xml version="1.0" encoding="UTF-8"?>)";

// The report up to the first case, for the counts given.
inline std::string junit_head(std::size_t failures, std::size_t tests, std::size_t skipped) {
  return std::string(kXmlDeclaration) +
         R"(<testsuites><testsuite name="test" package="test" id="0" errors="0" failures=")" +
         std::to_string(failures) + "\" tests=\"" + std::to_string(tests) + "\" skipped=\"" +
         std::to_string(skipped) + "\" >";
}

constexpr std::string_view kJunitTail = "<system-out/><system-err/></testsuite></testsuites>\n";

}  // namespace torvel::testing
