// The file of --logfile: created or truncated when the run or listing starts, one line per check.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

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

}  // namespace torvel
