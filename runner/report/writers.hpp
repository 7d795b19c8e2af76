// The report writers, one per ReportFormat.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "runner/options/report_settings.hpp"
#include "runner/report/console_output.hpp"
#include "runner/report/report.hpp"

namespace torvel {

struct WriterConfig {
  ConsoleOutput out;  // its form carries the colour decision: styled words only on a terminal form
  bool multithreaded = false;
  std::optional<TimingOptions> timing;
  std::size_t name_width = 0;  // benchmark names are filled to this width
  OutputFlags output_flags;
};

[[nodiscard]] std::unique_ptr<ReportFormatter> make_pretty_writer(WriterConfig config);
[[nodiscard]] std::unique_ptr<ReportFormatter> make_terse_writer(WriterConfig config);
[[nodiscard]] std::unique_ptr<ReportFormatter> make_json_writer(ConsoleOutput out,
                                                                OutputFlags output_flags = {});

// What the JUnit report adds for CI pages when TORVEL_JUNIT_DETAIL asks for it (README, "Reports
// for CI pages"); without it the report is the plain one, byte for byte.
struct JunitDetail {
  std::string suite_name;    // of the <testsuites> and <testsuite> elements, and the package
  std::size_t suite_id = 0;  // the shard's index, 0 without shards
  // The wall clock, read once when the run starts, for the suite's timestamp.
  std::function<std::chrono::system_clock::time_point()> now = [] {
    return std::chrono::system_clock::now();
  };
};

// The setting's value (absent when unset) for the program run as `program` (its argv[0]), in shard
// `shard` (index, total) when sharded: absent for unset or "0"; for "" or "1" a suite named after
// the program's file name; for any other value a suite of that name. A shard's suite name adds
// " (shard I of N)" and its id is I.
[[nodiscard]] std::optional<JunitDetail> junit_detail_setting(
    const std::optional<std::string>& value, std::string_view program,
    std::optional<std::pair<std::size_t, std::size_t>> shard);

[[nodiscard]] std::unique_ptr<ReportFormatter> make_junit_writer(
    ConsoleOutput out, OutputFlags output_flags = {},
    std::optional<JunitDetail> detail = std::nullopt);

}  // namespace torvel
