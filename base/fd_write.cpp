#include "base/fd_write.hpp"

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace torvel {
namespace {

// The thread id of the claimant; 0 while standard output and error are free.
std::atomic<pid_t> g_claimant{0};

// Only read when a claim exists, so that an ordinary write costs one relaxed load.
void wait_if_claimed_by_another(int fd) {
  if (fd != 1 && fd != 2) {
    return;
  }
  const pid_t claimant = g_claimant.load(std::memory_order_acquire);
  if (claimant == 0 || claimant == ::gettid()) {
    return;
  }
  for (;;) {
    ::pause();
  }
}

// A descriptor that its opener made non-blocking (a shell, a parent process) is full, not broken:
// wait until it takes bytes again.
bool wait_writable(int fd) {
  pollfd ready{fd, POLLOUT, 0};
  for (;;) {
    if (::poll(&ready, 1, -1) >= 0) {
      return true;
    }
    if (errno != EINTR) {
      return false;
    }
  }
}

}  // namespace

IoResult write_all(int fd, std::string_view bytes) {
  wait_if_claimed_by_another(fd);
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      if ((errno == EAGAIN || errno == EWOULDBLOCK) && wait_writable(fd)) {
        continue;
      }
      return std::unexpected(std::error_code(errno, std::system_category()));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

bool claim_standard_streams() {
  const pid_t self = ::gettid();
  pid_t expected = 0;
  return g_claimant.compare_exchange_strong(expected, self, std::memory_order_acq_rel) ||
         expected == self;
}

}  // namespace torvel
