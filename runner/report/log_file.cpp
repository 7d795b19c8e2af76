#include "runner/report/log_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/fd_write.hpp"

namespace torvel {

std::expected<LogFile, std::error_code> LogFile::create(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(std::error_code(errno, std::system_category()));
  return LogFile(fd);
}

LogFile& LogFile::operator=(LogFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

LogFile::~LogFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<void, std::error_code> LogFile::append(std::string_view line) const {
  return write_all(fd_, line);
}

}  // namespace torvel
