// Every writer returns the first write error it meets to its caller, at the start of the run and
// at its end, so that the run can end with the error line rather than a report with holes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <optional>
#include <system_error>

#include "runner/report/writers.hpp"

namespace torvel {
namespace {

struct WriterRow {
  const char* name;
  std::function<std::unique_ptr<ReportFormatter>(ConsoleOutput)> make;
};

const WriterRow kWriters[] = {
    {"pretty",
     [](ConsoleOutput out) {
       return make_pretty_writer(WriterConfig{std::move(out), true, std::nullopt, 0, {}});
     }},
    {"terse",
     [](ConsoleOutput out) {
       return make_terse_writer(WriterConfig{std::move(out), true, std::nullopt, 0, {}});
     }},
    {"json", [](ConsoleOutput out) { return make_json_writer(std::move(out)); }},
    {"junit", [](ConsoleOutput out) { return make_junit_writer(std::move(out)); }},
};

TEST(ReportWriters, ReturnTheFirstWriteError) {
  for (const WriterRow& row : kWriters) {
    SCOPED_TRACE(row.name);
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    auto writer = row.make(ConsoleOutput::plain(full));
    const RunState state;
    const IoResult started = writer->run_start(3, std::nullopt);
    const auto finished = writer->run_finish(state);
    close(full);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), std::errc::no_space_on_device);
    ASSERT_FALSE(finished);
    EXPECT_EQ(finished.error(), std::errc::no_space_on_device);
  }
}

}  // namespace
}  // namespace torvel
