// The file of --logfile: created or truncated when the run or listing starts, one line per check,
// and the line of a check's result.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "runner/report/check_outcome.hpp"
#include "runner/report/duration.hpp"
#include "runtime/check.hpp"

namespace torvel {

class LogFile {
 public:
  // Its descriptor is never 0, 1 or 2, even with a standard stream closed. A FIFO that nobody
  // reads is an error (ENXIO), not a wait.
  [[nodiscard]] static std::expected<LogFile, std::error_code> create(const std::string& path);
  LogFile(LogFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  LogFile& operator=(LogFile&& other) noexcept;
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;
  ~LogFile();

  // Appends the whole line; a partial write is continued, so a line never ends up half in the file.
  [[nodiscard]] std::expected<void, std::error_code> append(std::string_view line) const;

 private:
  explicit LogFile(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// "{outcome word} {name}", then " <{seconds, three decimals}s>" when a duration is present, then
// a line feed: "ok tests::adds <0.001s>\n".
[[nodiscard]] std::string log_line(const CheckDescriptor& check, const CheckOutcome& outcome,
                                   std::optional<Duration> duration);

}  // namespace torvel
