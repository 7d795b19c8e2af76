/*
 * Starts a program with posix_spawn, its standard input empty and its two outputs on pipes, and
 * reads both pipes from one poll loop, so a full pipe is emptied even while the other is quiet.
 * Standard output goes to the caller's callback piece by piece, and standard error is gathered as
 * text. The loop ends when both pipes are done or the deadline passes; only then is the child
 * reaped for its status and memory figure.
 */
#include "tests/stress/stream_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace stress {
namespace {

using Clock = std::chrono::steady_clock;

// Reads errno, so nothing that could change it may run between the failing call and this one.
[[noreturn]] void fail(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// Closes its descriptor when it goes, so that no early return leaks one into later children.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  // The source is left at -1, so its destructor does not close the descriptor the new object now
  // owns.
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd& operator=(Fd&&) = delete;
  [[nodiscard]] int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
    fd_ = -1;
  }

 private:
  int fd_;
};

std::pair<Fd, Fd> make_pipe() {
  std::array<int, 2> fds{};
  // Close-on-exec keeps the child from inheriting the original ends; a stray copy of a writing end
  // would hold off the end of the stream.
  if (::pipe2(fds.data(), O_CLOEXEC) != 0) {
    fail("pipe2");
  }
  return {Fd(fds[0]), Fd(fds[1])};
}

// Reads what is there; false at the end of the stream.
bool drain(int fd, const std::function<void(std::string_view)>& sink) {
  std::array<char, 1 << 16> buf{};
  const ssize_t n = ::read(fd, buf.data(), buf.size());
  if (n < 0) {
    // An interrupted or empty read leaves the stream open; other read errors end it like end of
    // file.
    return errno == EINTR || errno == EAGAIN;
  }
  if (n == 0) {
    return false;
  }
  sink({buf.data(), static_cast<std::size_t>(n)});
  return true;
}

}  // namespace

StreamResult run_streaming(const StreamRequest& request) {
  auto [out_read, out_write] = make_pipe();
  auto [err_read, err_write] = make_pipe();

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The copies made by dup2 lack close-on-exec, so descriptors 1 and 2 survive into the program.
  posix_spawn_file_actions_adddup2(&actions, out_write.get(), 1);
  posix_spawn_file_actions_adddup2(&actions, err_write.get(), 2);

  std::vector<std::string> argv_text{request.program};
  argv_text.insert(argv_text.end(), request.args.begin(), request.args.end());
  std::vector<std::string> env_text;
  if (const char* path = std::getenv("PATH")) {
    env_text.push_back(std::string("PATH=") + path);
  }
  for (const auto& [name, value] : request.env) {
    env_text.push_back(name);
    env_text.back().append("=").append(value);
  }
  // Pointers are taken only once the string vectors are complete, because growing them could move
  // the texts.
  std::vector<char*> argv;
  argv.reserve(argv_text.size() + 1);
  for (std::string& a : argv_text) {
    argv.push_back(a.data());
  }
  argv.push_back(nullptr);
  std::vector<char*> envp;
  envp.reserve(env_text.size() + 1);
  for (std::string& e : env_text) {
    envp.push_back(e.data());
  }
  envp.push_back(nullptr);

  pid_t pid = 0;
  const int spawned =
      ::posix_spawn(&pid, request.program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    // posix_spawn returns its error instead of setting errno, where fail() looks.
    errno = spawned;
    fail("posix_spawn");
  }
  // While this process held a writing end, the reads below would never meet the end of the stream.
  out_write.reset();
  err_write.reset();

  StreamResult result;
  const Clock::time_point deadline = Clock::now() + request.timeout;
  bool out_open = true;
  bool err_open = true;
  while (out_open || err_open) {
    std::array<pollfd, 2> fds{};
    nfds_t count = 0;
    if (out_open) {
      fds[count++] = {out_read.get(), POLLIN, 0};
    }
    if (err_open) {
      fds[count++] = {err_read.get(), POLLIN, 0};
    }
    // Computed anew each round, so steady output cannot extend the deadline; under one millisecond
    // truncates to 0 and counts as expired.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      result.timed_out = true;
      ::kill(pid, SIGKILL);
      break;
    }
    const int ready = ::poll(fds.data(), count, static_cast<int>(left));
    if (ready < 0 && errno != EINTR) {
      fail("poll");
    }
    for (nfds_t i = 0; ready > 0 && i < count; ++i) {
      if (fds[i].revents == 0) {
        continue;
      }
      // Compared by descriptor, since standard error moves to slot 0 once standard output is
      // closed.
      if (fds[i].fd == err_read.get()) {
        err_open = drain(err_read.get(), [&](std::string_view piece) { result.err += piece; });
        continue;
      }
      bool keep = true;
      out_open = drain(out_read.get(), [&](std::string_view piece) {
        result.out_bytes += piece.size();
        keep = request.on_output(piece);
      });
      if (!keep) {
        out_open = false;
        out_read.reset();
      }
    }
  }

  int status = 0;
  rusage usage{};
  // Also reaps a child killed at the deadline, which would otherwise stay a zombie.
  while (::wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      fail("wait4");
    }
  }
  if (WIFEXITED(status)) {
    result.exit_status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  result.peak_rss_kib = usage.ru_maxrss;
  return result;
}

}  // namespace stress
