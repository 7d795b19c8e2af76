#include "tests/support/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace torvel::testing {
namespace {

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Everything the child needs is built before fork: between fork and exec only
// async-signal-safe calls are allowed, because the test process may have other threads.
struct ExecImage {
  std::vector<std::string> strings;
  std::vector<char*> argv;
  std::vector<char*> envp;

  explicit ExecImage(const ProcessRequest& request) {
    strings.push_back(request.program);
    for (const auto& a : request.args) {
      strings.push_back(a);
    }
    const std::size_t argc = strings.size();
    if (const char* path = std::getenv("PATH")) {
      strings.push_back(std::string("PATH=").append(path));
    }
    for (const auto& [name, value] : request.env) {
      strings.push_back(std::string(name).append("=").append(value));
    }
    for (std::size_t i = 0; i < strings.size(); ++i) {
      (i < argc ? argv : envp).push_back(strings[i].data());
    }
    argv.push_back(nullptr);
    envp.push_back(nullptr);
  }
};

void close_if_open(int& fd) {
  if (fd >= 0) {
    ::close(fd);
  }
  fd = -1;
}

// Reads what is there; false once the stream has ended. A pseudo-terminal master reports EIO
// when the last slave descriptor is closed, which is its way of saying end of stream.
bool drain(int fd, std::string& into) {
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      into.append(buf, static_cast<std::size_t>(n));
      return true;
    }
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0 && errno == EAGAIN) {
      return true;
    }
    return false;
  }
}

}  // namespace

ProcessResult run_process(const ProcessRequest& request) {
  ExecImage image(request);

  int null_in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (null_in < 0) {
    fail("open /dev/null");
  }

  int out_read = -1;   // what this process reads the child's standard output from
  int out_write = -1;  // what the child gets as its standard output
  switch (request.stdout_mode) {
    case StdoutMode::Pipe:
    case StdoutMode::ClosedPipe:
    case StdoutMode::NonBlockingPipe: {
      int fds[2];
      if (::pipe2(fds, O_CLOEXEC) != 0) {
        fail("pipe");
      }
      out_read = fds[0];
      out_write = fds[1];
      if (request.stdout_mode == StdoutMode::ClosedPipe) {
        close_if_open(out_read);
      }
      break;
    }
    case StdoutMode::Terminal: {
      termios raw{};
      ::cfmakeraw(&raw);  // no newline translation: the test sees the bytes the program wrote
      winsize size{};
      size.ws_row = 24;
      size.ws_col = 80;
      if (::openpty(&out_read, &out_write, nullptr, &raw, &size) != 0) {
        fail("openpty");
      }
      ::fcntl(out_read, F_SETFD, FD_CLOEXEC);
      ::fcntl(out_write, F_SETFD, FD_CLOEXEC);
      break;
    }
    case StdoutMode::DevFull:
      out_write = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
      if (out_write < 0) {
        fail("open /dev/full");
      }
      break;
    case StdoutMode::Closed:
      break;
  }

  int err_fds[2];
  if (::pipe2(err_fds, O_CLOEXEC) != 0) {
    fail("pipe");
  }

  const pid_t pid = ::fork();
  if (pid < 0) {
    fail("fork");
  }
  if (pid == 0) {
    // The child: dup2 clears close-on-exec on the three standard descriptors only.
    ::signal(SIGPIPE, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (::dup2(null_in, 0) < 0 || ::dup2(err_fds[1], 2) < 0) {
      ::_exit(127);
    }
    if (out_write < 0) {
      ::close(1);
    } else if (::dup2(out_write, 1) < 0) {
      ::_exit(127);
    }
    if (request.stdout_mode == StdoutMode::NonBlockingPipe &&
        ::fcntl(1, F_SETFL, O_NONBLOCK) != 0) {
      ::_exit(127);
    }
    if (request.close_stderr) {
      ::close(2);
    }
    ::execve(image.argv[0], image.argv.data(), image.envp.data());
    ::_exit(127);
  }

  close_if_open(null_in);
  close_if_open(out_write);
  ::close(err_fds[1]);
  int err_read = err_fds[0];
  if (out_read >= 0) {
    ::fcntl(out_read, F_SETFL, O_NONBLOCK);
  }
  ::fcntl(err_read, F_SETFL, O_NONBLOCK);

  ProcessResult result;
  auto deadline = std::chrono::steady_clock::now() + request.timeout;
  while (out_read >= 0 || err_read >= 0) {
    pollfd fds[2];
    nfds_t count = 0;
    if (out_read >= 0) {
      fds[count++] = {out_read, POLLIN, 0};
    }
    if (err_read >= 0) {
      fds[count++] = {err_read, POLLIN, 0};
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      if (result.timed_out) {
        break;  // something else still holds the pipes open
      }
      // Keep what the child wrote before it was killed: it shows where it hung.
      result.timed_out = true;
      ::kill(pid, SIGKILL);
      deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
      continue;
    }
    const int ready = ::poll(fds, count, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) {
      continue;
    }
    if (ready < 0) {
      fail("poll");
    }
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0) {
        continue;
      }
      const bool is_out = fds[i].fd == out_read;
      if (!drain(fds[i].fd, is_out ? result.out : result.err)) {
        close_if_open(is_out ? out_read : err_read);
      }
    }
  }
  close_if_open(out_read);
  close_if_open(err_read);

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      fail("waitpid");
    }
  }
  if (WIFEXITED(status)) {
    result.exit_status = WEXITSTATUS(status);
  }
  if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

std::string describe(const ProcessResult& result) {
  std::string s;
  if (result.timed_out) {
    s += "timed out; ";
  }
  if (result.exit_status) {
    s += "exit status " + std::to_string(*result.exit_status);
  }
  if (result.signal) {
    s += "signal " + std::to_string(*result.signal);
  }
  s += "\n--- stdout ---\n" + result.out + "\n--- stderr ---\n" + result.err + "\n---";
  return s;
}

}  // namespace torvel::testing
