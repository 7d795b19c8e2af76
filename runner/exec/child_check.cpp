/*
 * Runs a check that is meant to end its process and judges how that process ended. The parent side
 * starts the same executable again with two environment settings and three pipes, drains the pipes
 * until they close, reaps the child and compares its wait status with the descriptor. The child
 * side finds its check by name, runs it on a thread and writes one word on the third pipe when
 * control comes back. A word there means the check did not end the process itself, so the check
 * fails whatever the status.
 */
#include "runner/exec/child_check.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/debug_str.hpp"
#include "base/fd_write.hpp"
#include "runtime/capture.hpp"
#include "runtime/panic.hpp"
#include "runtime/thread.hpp"

extern char** environ;  // NOLINT(readability-redundant-declaration): POSIX declares it nowhere

namespace torvel {
namespace {

// What the child finds in its environment: the check to run, and the descriptor on which it
// says that the check returned or failed rather than ending the process.
constexpr std::string_view kNameVariable = "TORVEL_CHILD_CHECK";
constexpr std::string_view kSaidVariable = "TORVEL_CHILD_CHECK_FD";
constexpr int kSaidFd = 3;

// After writing either word the child exits with status 0, so the word is what tells a check that
// merely returned from one that expects exit status 0 and really called exit(0).
constexpr std::string_view kReturned = "returned";
constexpr std::string_view kFailed = "failed";

[[noreturn]] void fail(const CheckDescriptor& check, std::string message) {
  if (check.source_file.empty()) panic(std::move(message));
  panic_at(std::move(message), {check.source_file, check.start_line, check.start_col});
}

// A pipe whose ends are above the standard descriptors, closed across exec.
struct Pipe {
  int read = -1;
  int write = -1;
};

// The spawn actions copy pipe ends onto 1 and 2 in turn, so an end already sitting there could be
// overwritten before its own copy is made. When the runner is started with descriptor 1 closed, a
// pipe end can land on 1; it is then moved to 3 or higher and the low number closed.
int above_standard(int fd) {
  if (fd > 2) return fd;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  ::close(fd);
  return moved;
}

bool open_pipe(Pipe& pipe) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  pipe = {above_standard(fds[0]), above_standard(fds[1])};
  return pipe.read >= 0 && pipe.write >= 0;
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// On Linux, 6 gives "6 (SIGABRT)"; a number without an abbreviation stays bare.
std::string signal_name(int number) {
  const char* abbrev = ::sigabbrev_np(number);
  return std::to_string(number) + (abbrev != nullptr ? " (SIG" + std::string(abbrev) + ")" : "");
}

std::string expected_end(const CheckDescriptor& check) {
  const int code = check.expected_code;
  return check.expected_end == ExpectedEnd::Exit ? "exit status " + std::to_string(code)
                                                 : "signal " + signal_name(code);
}

// The child's word is looked at before the status, because after a word the status only reflects
// the child's own closing _exit(0).
std::string what_happened(int status, std::string_view said) {
  if (said == kReturned) return "it returned";
  if (said == kFailed) return "it failed";
  if (WIFEXITED(status)) {
    return "its process exited with status " + std::to_string(WEXITSTATUS(status));
  }
  if (WIFSIGNALED(status)) {
    return "its process was ended by signal " + signal_name(WTERMSIG(status));
  }
  return "its process ended with wait status " + std::to_string(status);
}

bool ended_as_expected(const CheckDescriptor& check, int status, std::string_view said) {
  if (!said.empty()) return false;
  if (check.expected_end == ExpectedEnd::Exit) {
    return WIFEXITED(status) && WEXITSTATUS(status) == check.expected_code;
  }
  // expected_code is a signal number here and an exit status above, so exiting with status 6 does
  // not satisfy an expected signal 6.
  return WIFSIGNALED(status) && WTERMSIG(status) == check.expected_code;
}

// The parent's environment with the child's two settings in place of any it had.
std::vector<std::string> child_environment(const CheckDescriptor& check) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::string_view key = text.substr(0, text.find('='));
    // Inherited settings are dropped rather than left beside the new ones, since getenv on a name
    // that occurs twice could find the old value.
    if (key != kNameVariable && key != kSaidVariable) env.emplace_back(text);
  }
  env.push_back(std::string(kNameVariable) + "=" + std::string(check.name.view()));
  env.push_back(std::string(kSaidVariable) + "=" + std::to_string(kSaidFd));
  return env;
}

// Reads the child's output and what it said until it has closed all three, passing the output on
// as the check's own and keeping its standard error and its words.
void read_child(Pipe& out, Pipe& err, Pipe& said, std::string& err_text, std::string& said_text) {
  // All three pipes are watched at once: reading them one after another could leave the child
  // blocked on a full pipe while the parent waits for the end of a different one.
  pollfd fds[3] = {{out.read, POLLIN, 0}, {err.read, POLLIN, 0}, {said.read, POLLIN, 0}};
  int open = 3;
  char buffer[4096];
  while (open > 0) {
    if (::poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (int i = 0; i < 3; ++i) {
      // A finished entry keeps its place with descriptor -1, which poll ignores. Any event leads
      // to a read, so a hang-up with no data left shows as a read of 0 bytes and closes the entry.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
        continue;
      }
      const std::string_view bytes(buffer, static_cast<std::size_t>(n));
      if (i == 0) {
        static_cast<void>(write_standard(1, bytes));
      } else if (i == 1) {
        static_cast<void>(write_standard(2, bytes));
        err_text += bytes;
      } else {
        said_text += bytes;
      }
    }
  }
  // The loop closed the descriptors through its own copies, so the caller's numbers are cleared to
  // keep them from being used again.
  out.read = err.read = said.read = -1;
}

}  // namespace

void run_in_child(const CheckDescriptor& check) {
  Pipe out;
  Pipe err;
  Pipe said;
  if (!open_pipe(out) || !open_pipe(err) || !open_pipe(said)) {
    fail(check, "cannot start the check's process: " + std::string(std::strerror(errno)));
  }
  // The copies made by dup2 stay open across exec while the originals close. Descriptor 3 is
  // filled last, because an end used by the two earlier actions may itself be number 3 and has
  // been copied by then.
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, out.write, 1);
  ::posix_spawn_file_actions_adddup2(&actions, err.write, 2);
  ::posix_spawn_file_actions_adddup2(&actions, said.write, kSaidFd);
  std::vector<std::string> env = child_environment(check);
  std::vector<char*> envp;
  envp.reserve(env.size() + 1);
  // envp only borrows each string's buffer, so env must stay alive and unchanged until the spawn
  // call has returned.
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string program = "/proc/self/exe";
  char* argv[] = {program_invocation_name, nullptr};
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
  ::posix_spawn_file_actions_destroy(&actions);
  // The parent's write ends must be closed before reading, or the pipes would never report their
  // end and read_child would wait forever.
  close_fd(out.write);
  close_fd(err.write);
  close_fd(said.write);
  // posix_spawn returns its error number, so the message is built from rc and not from errno.
  if (rc != 0) {
    close_fd(out.read);
    close_fd(err.read);
    close_fd(said.read);
    fail(check, "cannot start the check's process: " + std::string(std::strerror(rc)));
  }
  std::string err_text;
  std::string said_text;
  read_child(out, err, said, err_text, said_text);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!ended_as_expected(check, status, said_text)) {
    fail(check, "expected the check to end its process with " + expected_end(check) + ", but " +
                    what_happened(status, said_text));
  }
  // The text is looked for only once the end itself was as expected; an empty one asks for
  // nothing.
  const std::string_view text = check.should_panic.expected();
  if (!text.empty() && err_text.find(text) == std::string::npos) {
    fail(check, "the check ended its process with " + expected_end(check) +
                    ", but its standard error does not contain " + quoted(text));
  }
}

bool is_check_child() {
  return std::getenv(std::string(kNameVariable).c_str()) != nullptr;
}

void run_as_child(std::span<const CheckDescriptor> checks) {
  const char* named = std::getenv(std::string(kNameVariable).c_str());
  // Copied into a string because the unsetenv calls below may invalidate what getenv returned.
  const std::string name = named != nullptr ? named : "";
  const char* said_setting = std::getenv(std::string(kSaidVariable).c_str());
  const int said = said_setting != nullptr ? std::atoi(said_setting) : kSaidFd;
  // The check's own children are not the runner's.
  ::unsetenv(std::string(kNameVariable).c_str());
  ::unsetenv(std::string(kSaidVariable).c_str());
  // Nothing may wait in a buffer for an end that does not flush it.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  const CheckDescriptor* check = nullptr;
  for (const CheckDescriptor& c : checks) {
    // Benchmarks are passed over, since the thread below calls check->function, which is not what
    // a benchmark runs.
    if (c.name.view() == name && !c.is_benchmark()) check = &c;
  }
  if (check == nullptr) {
    std::fprintf(stderr, "error: no check named %s\n", quoted(name).c_str());
    ::_exit(127);
  }
  // On a thread of the check's name and stack size, as in the run; a failure is reported on
  // standard error, which the parent reads.
  auto started = start_thread(LastingName{check->name.view()}, check->function, false);
  // Failure is the starting assumption. It stands when the thread could not be started or when
  // join hands back a failure; only an empty join result turns it into a return.
  std::string_view words = kFailed;
  if (started && !started->join()) words = kReturned;
  static_cast<void>(write_all(said, words));
  ::_exit(0);
}

}  // namespace torvel
