/*
 * Records the calling thread's kernel and floating-point state and later puts the thread back to
 * it. of_this_thread() takes the record, which is valid once each read has succeeded; restore()
 * refuses an invalid one, compares the fixed part, then sets back the rest, starting with the
 * signal mask. Nothing is rolled back, so a false result can leave the thread partly restored.
 */
#include "runtime/thread_attributes.hpp"

#include <linux/capability.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>

namespace torvel {

bool ThreadAttributes::read_scheduling(Scheduling& out) {
  out = {};
  out.size = sizeof out;
  return ::syscall(SYS_sched_getattr, 0, &out, sizeof out, 0) == 0;
}

// False when a read fails, and `out` may then be only partly filled.
bool ThreadAttributes::read_fixed(Fixed& out) {
  out = {};
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (::syscall(SYS_capget, &header, data) != 0) {
    return false;
  }
  // Version 3 splits each capability set into two 32-bit halves: words 0 to 2 take the low halves,
  // words 3 to 5 the high ones.
  std::size_t word = 0;
  for (const __user_cap_data_struct& set : data) {
    out.capabilities[word++] = set.effective;
    out.capabilities[word++] = set.permitted;
    out.capabilities[word++] = set.inheritable;
  }
  constexpr int kThisThread = 1;  // IOPRIO_WHO_PROCESS, which names a thread by its id
  out.no_new_privileges = ::prctl(PR_GET_NO_NEW_PRIVS, 0, 0, 0, 0);
  out.filter_mode = ::prctl(PR_GET_SECCOMP, 0, 0, 0, 0);
  out.io_priority = ::syscall(SYS_ioprio_get, kThisThread, 0);
  return out.no_new_privileges >= 0 && out.filter_mode >= 0 && out.io_priority >= 0;
}

ThreadAttributes ThreadAttributes::of_this_thread() {
  ThreadAttributes a;
  const int slack = ::prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
  // With a null set, SIG_BLOCK changes nothing and only reads the mask. The chain stops at the
  // first failure, leaving later fields zeroed.
  a.valid_ = ::pthread_sigmask(SIG_BLOCK, nullptr, &a.mask_) == 0 && std::fegetenv(&a.fenv_) == 0 &&
             ::sched_getaffinity(0, sizeof a.cpus_, &a.cpus_) == 0 &&
             read_scheduling(a.scheduling_) && slack >= 0 && read_fixed(a.fixed_);
  a.timer_slack_ = slack;
  return a;
}

// A signal the thread blocked and that is pending would be delivered on unblocking it, where
// the thread's end would have dropped it: such a thread keeps its mask and starts nothing.
bool ThreadAttributes::restore_mask() const {
  sigset_t now;
  if (::pthread_sigmask(SIG_BLOCK, nullptr, &now) != 0) {
    return false;
  }
  bool same = true;
  bool unblocks = false;
  for (int signal = 1; signal < NSIG; ++signal) {
    const bool blocked_now = sigismember(&now, signal) == 1;
    if (blocked_now != (sigismember(&mask_, signal) == 1)) {
      same = false;
      // Only a signal blocked now but not in the saved mask counts: if SIGUSR1 is blocked in the
      // saved mask alone, the pending signals need no look.
      unblocks = unblocks || blocked_now;
    }
  }
  if (same) {
    return true;
  }
  if (unblocks) {
    sigset_t pending;
    if (::sigpending(&pending) != 0) {
      return false;
    }
    for (int signal = 1; signal < NSIG; ++signal) {
      if (sigismember(&pending, signal) == 1 && sigismember(&now, signal) == 1 &&
          sigismember(&mask_, signal) != 1) {
        return false;
      }
    }
  }
  return ::pthread_sigmask(SIG_SETMASK, &mask_, nullptr) == 0;
}

bool ThreadAttributes::restore() const {
  if (!valid_) {
    return false;
  }
  Fixed fixed;
  // The fixed part is compared before anything is set, so a mismatch leaves the thread as it was.
  if (!read_fixed(fixed) || !(fixed == fixed_) || !restore_mask() || std::fesetenv(&fenv_) != 0) {
    return false;
  }
  // The others are read first, since setting them costs more than reading and may need a
  // privilege even when nothing changes.
  cpu_set_t cpus;
  if (::sched_getaffinity(0, sizeof cpus, &cpus) != 0) {
    return false;
  }
  if (!CPU_EQUAL(&cpus, &cpus_) && ::sched_setaffinity(0, sizeof cpus_, &cpus_) != 0) {
    return false;
  }
  Scheduling now;
  if (!read_scheduling(now)) {
    return false;
  }
  if (now.policy != scheduling_.policy || now.nice != scheduling_.nice ||
      now.priority != scheduling_.priority || now.flags != scheduling_.flags) {
    Scheduling wanted = scheduling_;
    if (::syscall(SYS_sched_setattr, 0, &wanted, 0) != 0) {
      return false;
    }
  }
  // A failed read gives -1, which cannot equal a valid record's slack, so the saved value is then
  // set.
  if (::prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0) != timer_slack_ &&
      ::prctl(PR_SET_TIMERSLACK, timer_slack_, 0, 0, 0) != 0) {
    return false;
  }
  return true;
}

}  // namespace torvel
