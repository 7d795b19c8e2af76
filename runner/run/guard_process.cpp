#include "runner/run/guard_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <iostream>
#include <utility>
#include <vector>

namespace torvel {
namespace {

// The worker running now, for the signal handlers.
std::atomic<pid_t> g_worker{0};

constexpr int kHandled[] = {SIGINT, SIGTERM, SIGHUP, SIGTSTP};
// What the user's shell gave the guard, for its workers.
struct sigaction g_inherited[sizeof(kHandled) / sizeof(kHandled[0])];

void set_action(int sig, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(sig, &action, nullptr);
}

void unblock(int sig) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void on_end_signal(int sig) {
  const int saved = errno;
  if (const pid_t worker = g_worker.load(); worker > 0) {
    ::kill(worker, SIGKILL);
    ::waitpid(worker, nullptr, 0);
  }
  set_action(sig, SIG_DFL);
  unblock(sig);
  ::raise(sig);
  errno = saved;
}

void on_stop_signal(int /*sig*/) {
  const int saved = errno;
  const pid_t worker = g_worker.load();
  if (worker > 0) ::kill(worker, SIGSTOP);
  set_action(SIGTSTP, SIG_DFL);
  unblock(SIGTSTP);
  ::raise(SIGTSTP);
  // Continued.
  set_action(SIGTSTP, &on_stop_signal);
  if (worker > 0) ::kill(worker, SIGCONT);
  errno = saved;
}

void reset_signals_in_worker() {
  for (std::size_t i = 0; i < sizeof(kHandled) / sizeof(kHandled[0]); ++i) {
    ::sigaction(kHandled[i], &g_inherited[i], nullptr);
  }
}

std::error_code last_error() {
  return {errno, std::system_category()};
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// A pipe never takes a standard descriptor that the user's shell left closed: the worker's
// checks would write into it.
bool pipe_above_standard(int (&ends)[2]) {
  if (::pipe2(ends, O_CLOEXEC) != 0) return false;
  for (int& fd : ends) {
    if (fd > 2) continue;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (moved < 0) return false;
    ::close(fd);
    fd = moved;
  }
  return true;
}

}  // namespace

std::expected<WorkerProcess, std::error_code> WorkerProcess::start(const WorkerPlan& plan,
                                                                   const ScheduleConfig& config,
                                                                   bool time_limit) {
  // Events and last words from the worker; without capture, the guard's word that it has
  // written a check's start, so that the check's output comes after that line; with a time
  // limit, the guard's requests for the last words of a check past it.
  int pipes[4][2] = {{-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}};
  const bool wanted[4] = {true, true, config.exec.no_capture, time_limit};
  auto close_all = [&] {
    for (auto& ends : pipes) {
      for (int& fd : ends) close_fd(fd);
    }
  };
  for (int i = 0; i < 4; ++i) {
    if (wanted[i] && !pipe_above_standard(pipes[i])) {
      const std::error_code error = last_error();
      close_all();
      return std::unexpected(error);
    }
  }
  auto& [events, words, acks, limits] = pipes;
  // Nothing buffered in the guard may be written twice.
  std::cout.flush();
  std::cerr.flush();
  static_cast<void>(std::fflush(nullptr));
  const pid_t guard = ::getpid();
  // The user's signals wait until the handlers know the new worker, or a signal that came
  // between the fork and that would pass it by.
  sigset_t handled;
  sigset_t before;
  sigemptyset(&handled);
  for (const int sig : kHandled) sigaddset(&handled, sig);
  ::sigprocmask(SIG_BLOCK, &handled, &before);
  const pid_t pid = ::fork();
  if (pid == 0) {
    close_fd(events[0]);
    close_fd(words[0]);
    close_fd(acks[1]);
    close_fd(limits[1]);
    reset_signals_in_worker();
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    // A worker never outlives its guard, even one killed before this line.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != guard) ::_exit(101);
    run_worker(plan, config, {events[1], words[1], acks[0], limits[0]});
  }
  if (pid > 0) g_worker.store(pid);
  const std::error_code error = pid < 0 ? last_error() : std::error_code();
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  if (pid < 0) {
    close_all();
    return std::unexpected(error);
  }
  close_fd(events[1]);
  close_fd(words[1]);
  close_fd(acks[0]);
  close_fd(limits[0]);
  WorkerProcess worker;
  worker.pid_ = pid;
  worker.events_ = std::exchange(events[0], -1);
  worker.words_ = std::exchange(words[0], -1);
  worker.acks_ = std::exchange(acks[1], -1);
  worker.limits_ = std::exchange(limits[1], -1);
  ::fcntl(worker.events_, F_SETFL, O_NONBLOCK);
  ::fcntl(worker.words_, F_SETFL, O_NONBLOCK);
#ifdef SYS_pidfd_open
  worker.pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (worker.pidfd_ >= 0) ::fcntl(worker.pidfd_, F_SETFD, FD_CLOEXEC);
#endif
  return worker;
}

WorkerProcess::WorkerProcess(WorkerProcess&& other) noexcept
    : pid_(other.pid_),
      events_(other.events_),
      words_(other.words_),
      acks_(other.acks_),
      limits_(other.limits_),
      pidfd_(other.pidfd_),
      status_(other.status_) {
  other.pid_ = -1;
  other.events_ = other.words_ = other.acks_ = other.limits_ = other.pidfd_ = -1;
}

WorkerProcess::~WorkerProcess() {
  if (pid_ > 0 && !status_) kill_and_reap();
  close_fd(events_);
  close_fd(words_);
  close_fd(acks_);
  close_fd(limits_);
  close_fd(pidfd_);
}

int WorkerProcess::reap() {
  if (status_) return *status_;
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  g_worker.store(0);
  status_ = status;
  return status;
}

int WorkerProcess::kill_and_reap() {
  if (!status_) ::kill(pid_, SIGKILL);
  return reap();
}

// Workers left to end by themselves, reaped once the reports are out.
std::vector<pid_t> g_ending;

void WorkerProcess::let_end() {
  status_ = 0;
  g_worker.store(0);
  g_ending.push_back(pid_);
}

void reap_ended_workers() {
  for (const pid_t pid : g_ending) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  g_ending.clear();
}

void install_guard_signals() {
  for (std::size_t i = 0; i < sizeof(kHandled) / sizeof(kHandled[0]); ++i) {
    const int sig = kHandled[i];
    ::sigaction(sig, nullptr, &g_inherited[i]);
    // A signal the user's shell ignores (a background job's SIGINT) stays ignored.
    if (g_inherited[i].sa_handler == SIG_IGN) continue;
    set_action(sig, sig == SIGTSTP ? &on_stop_signal : &on_end_signal);
  }
}

}  // namespace torvel
