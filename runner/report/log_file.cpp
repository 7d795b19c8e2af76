#include "runner/report/log_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>

#include "base/fd_write.hpp"
#include "runner/report/text.hpp"

namespace torvel {

namespace {

void append_rounded(std::string& out, double value) {
  out += std::to_string(std::llround(value));
}

void append_outcome_word(std::string& out, const CheckDescriptor& check,
                         const CheckOutcome& outcome) {
  switch (outcome.kind) {
    case CheckOutcome::Kind::Ok:
      out += "ok";
      break;
    case CheckOutcome::Kind::Failed:
      out += "failed";
      break;
    case CheckOutcome::Kind::FailedWithMessage:
      out += "failed: ";
      out += outcome.message;
      break;
    case CheckOutcome::Kind::Ignored:
      out += "ignored";
      if (const auto reason = ignore_reason(check, outcome)) {
        out += ": ";
        out += *reason;
      }
      break;
    case CheckOutcome::Kind::TimeLimitExceeded:
      out += "failed (time limit exceeded)";
      break;
    case CheckOutcome::Kind::Bench:
      out += "bench ";
      append_rounded(out, outcome.bench.median_ns);
      out += " ns/iter (+/- ";
      append_rounded(out, outcome.bench.spread_ns);
      out += ')';
      break;
  }
}

std::unexpected<std::error_code> last_error() {
  return std::unexpected(std::error_code(errno, std::system_category()));
}

// Moves `fd` to 3 or above. With standard output or error closed, the log would otherwise take
// their number and receive the report, and writes to the closed stream would no longer fail.
int above_standard_streams(int fd) {
  if (fd > 2) return fd;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  const int saved = errno;
  ::close(fd);
  errno = saved;
  return moved;
}

}  // namespace

std::expected<LogFile, std::error_code> LogFile::create(const std::string& path) {
  // Opened without blocking, so that a FIFO with no reader is an error (ENXIO) instead of a run
  // that waits in open for good; the log then writes as any file does.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) return last_error();
  fd = above_standard_streams(fd);
  if (fd < 0) return last_error();
  LogFile log(fd);  // closes the descriptor on the error below
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return last_error();
  return log;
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

std::string log_line(const CheckDescriptor& check, const CheckOutcome& outcome,
                     std::optional<Duration> duration) {
  std::string line;
  append_outcome_word(line, check, outcome);
  line += ' ';
  line += check.name;
  if (duration) {
    line += " <";
    append_fixed_seconds(line, *duration, 3);
    line += '>';
  }
  line += '\n';
  return line;
}

}  // namespace torvel
