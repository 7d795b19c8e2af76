#include "runtime/thread_attributes.hpp"

#include <pthread.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>

namespace torvel {

bool ThreadAttributes::read_scheduling(Scheduling& out) {
  out = {};
  out.size = sizeof out;
  return ::syscall(SYS_sched_getattr, 0, &out, sizeof out, 0) == 0;
}

ThreadAttributes ThreadAttributes::of_this_thread() {
  ThreadAttributes a;
  const int slack = ::prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
  a.valid_ = ::pthread_sigmask(SIG_BLOCK, nullptr, &a.mask_) == 0 && std::fegetenv(&a.fenv_) == 0 &&
             ::sched_getaffinity(0, sizeof a.cpus_, &a.cpus_) == 0 &&
             read_scheduling(a.scheduling_) && slack >= 0;
  a.timer_slack_ = slack;
  return a;
}

bool ThreadAttributes::restore() const {
  if (!valid_) {
    return false;
  }
  // The cheap ones are set whatever they are; the others are read first, since setting them
  // costs more than reading and may need a privilege even when nothing changes.
  if (::pthread_sigmask(SIG_SETMASK, &mask_, nullptr) != 0 || std::fesetenv(&fenv_) != 0) {
    return false;
  }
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
  if (::prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0) != timer_slack_ &&
      ::prctl(PR_SET_TIMERSLACK, timer_slack_, 0, 0, 0) != 0) {
    return false;
  }
  return true;
}

}  // namespace torvel
