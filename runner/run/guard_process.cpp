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

// The pipes between the guard and a worker, each {reading end, writing end}; an end not opened,
// or handed on to the process that keeps it, is -1.
constexpr std::size_t kPipes = 4;
using PipeEnds = int[kPipes][2];

void close_pipes(PipeEnds& pipes) {
  for (auto& ends : pipes) {
    for (int& fd : ends) close_fd(fd);
  }
}

// Opens the pipes wanted; on a failure, none.
std::error_code open_pipes(PipeEnds& pipes, const bool (&wanted)[kPipes]) {
  for (std::size_t i = 0; i < kPipes; ++i) {
    if (wanted[i] && !pipe_above_standard(pipes[i])) {
      const std::error_code error = last_error();
      close_pipes(pipes);
      return error;
    }
  }
  return {};
}

// Nothing buffered in the guard may be written twice.
void flush_before_fork() {
  std::cout.flush();
  std::cerr.flush();
  static_cast<void>(std::fflush(nullptr));
}

// Blocks the user's signals that the guard handles; the mask before.
sigset_t block_handled_signals() {
  sigset_t handled;
  sigset_t before;
  sigemptyset(&handled);
  for (const int sig : kHandled) sigaddset(&handled, sig);
  ::sigprocmask(SIG_BLOCK, &handled, &before);
  return before;
}

// In the child just forked from `guard`: keeps the worker's ends of the pipes and the user's
// signals as the shell gave them, and runs the plan.
[[noreturn]] void become_worker(const WorkerPlan& plan, const ScheduleConfig& config,
                                PipeEnds& pipes, const sigset_t& mask, pid_t guard) {
  auto& [events, words, acks, limits] = pipes;
  close_fd(events[0]);
  close_fd(words[0]);
  close_fd(acks[1]);
  close_fd(limits[1]);
  reset_signals_in_worker();
  ::sigprocmask(SIG_SETMASK, &mask, nullptr);
  // A worker never outlives its guard, even one killed before this line.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != guard) ::_exit(101);
  run_worker(plan, config, {events[1], words[1], acks[0], limits[0]});
}

// A descriptor that becomes readable when `pid` ends; -1 where the system has none.
int open_process_descriptor(pid_t pid) {
#ifdef SYS_pidfd_open
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd >= 0) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  return fd;
#else
  static_cast<void>(pid);
  return -1;
#endif
}

}  // namespace

std::expected<WorkerProcess, std::error_code> WorkerProcess::start(const WorkerPlan& plan,
                                                                   const ScheduleConfig& config,
                                                                   bool time_limit) {
  // Events and last words from the worker; without capture, the guard's word that it has
  // written a check's start, so that the check's output comes after that line; with a time
  // limit, the guard's requests for the last words of a check past it.
  PipeEnds pipes = {{-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}};
  const bool wanted[kPipes] = {true, true, config.exec.no_capture, time_limit};
  if (const std::error_code error = open_pipes(pipes, wanted)) return std::unexpected(error);
  flush_before_fork();
  const pid_t guard = ::getpid();
  // The user's signals wait until the handlers know the new worker, or a signal that came
  // between the fork and that would pass it by.
  const sigset_t before = block_handled_signals();
  const pid_t pid = ::fork();
  if (pid == 0) become_worker(plan, config, pipes, before, guard);
  if (pid > 0) g_worker.store(pid);
  const std::error_code error = pid < 0 ? last_error() : std::error_code();
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  if (pid < 0) {
    close_pipes(pipes);
    return std::unexpected(error);
  }
  return WorkerProcess(pid, pipes);
}

WorkerProcess::WorkerProcess(pid_t pid, int (&pipes)[4][2])
    : pid_(pid),
      events_(std::exchange(pipes[0][0], -1)),
      words_(std::exchange(pipes[1][0], -1)),
      acks_(std::exchange(pipes[2][1], -1)),
      limits_(std::exchange(pipes[3][1], -1)) {
  auto& [events, words, acks, limits] = pipes;
  close_fd(events[1]);
  close_fd(words[1]);
  close_fd(acks[0]);
  close_fd(limits[0]);
  ::fcntl(events_, F_SETFL, O_NONBLOCK);
  ::fcntl(words_, F_SETFL, O_NONBLOCK);
  pidfd_ = open_process_descriptor(pid);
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
