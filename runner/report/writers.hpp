// The report writers, one per ReportFormat.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>

#include "runner/options/options.hpp"
#include "runner/report/console_output.hpp"
#include "runner/report/report.hpp"

namespace torvel {

struct WriterConfig {
  ConsoleOutput out;  // its form carries the colour decision: styled words only on a terminal form
  bool multithreaded = false;
  std::optional<TimingOptions> timing;
  std::size_t name_width = 0;  // benchmark names are filled to this width
};

[[nodiscard]] std::unique_ptr<ReportFormatter> make_pretty_writer(WriterConfig config);
[[nodiscard]] std::unique_ptr<ReportFormatter> make_terse_writer(WriterConfig config);
[[nodiscard]] std::unique_ptr<ReportFormatter> make_json_writer(ConsoleOutput out);
[[nodiscard]] std::unique_ptr<ReportFormatter> make_junit_writer(ConsoleOutput out);

}  // namespace torvel
