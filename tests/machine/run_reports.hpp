// Running the executables with a machine-readable report, and what the report tests of both
// executables share.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/blackbox/process.hpp"

namespace torvel::testing {

using blackbox::ProcessResult;

// Runs `program` with the gate open: the gate setting in its environment and
// "-Z unstable-options" in front of `args`.
inline ProcessResult run_gated(const std::string& program, std::vector<std::string> args,
                               std::vector<std::pair<std::string, std::string>> env = {}) {
  blackbox::ProcessSpec launch;
  launch.program = program;
  launch.args = {"-Z", "unstable-options"};
  launch.args.insert(launch.args.end(), args.begin(), args.end());
  launch.env = std::move(env);
  launch.env.emplace_back("TORVEL_ALLOW_UNSTABLE", "1");
  return blackbox::run_process(launch);
}

// The JUnit report's durations, time="0.000123" -> time="N", where timing is on.
inline std::string normalise_junit_times(std::string_view xml) {
  constexpr std::string_view kTime = " time=\"";
  std::string out;
  std::size_t pos = 0;
  for (std::size_t hit; (hit = xml.find(kTime, pos)) != std::string_view::npos;) {
    const std::size_t start = hit + kTime.size();
    const std::size_t end = xml.find('"', start);
    if (end == std::string_view::npos) break;
    out.append(xml.substr(pos, start - pos)).append("N");
    pos = end;
  }
  out.append(xml.substr(pos));
  return out;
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
