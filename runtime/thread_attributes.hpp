// What a new thread inherits from the thread that creates it and a check can change on its own
// thread: the signal mask, the floating-point environment, the processor mask, the scheduling
// policy and nice value, and the timer slack, which can be put back; and the capabilities, the
// no-new-privileges flag, the system-call filter mode and the I/O priority, which are only
// compared. A check thread that starts the next check itself first puts its own back to what
// the runner's threads have, so that the next check starts as it would from the runner.
#pragma once

#include <sched.h>
#include <signal.h>

#include <cfenv>
#include <cstdint>

namespace torvel {

class ThreadAttributes {
 public:
  // The calling thread's attributes; not valid() when the system does not tell them all.
  static ThreadAttributes of_this_thread();

  [[nodiscard]] bool valid() const { return valid_; }
  // Gives the calling thread these attributes. False when one of them cannot be given back (a
  // raised nice value or a real-time policy needs a privilege to undo, or a blocked signal is
  // pending that unblocking would deliver) or one of the compared ones differs: the thread then
  // must not start a check.
  [[nodiscard]] bool restore() const;

 private:
  // The kernel's scheduling record, read and written whole: policy, nice value and priority.
  struct Scheduling {
    std::uint32_t size;
    std::uint32_t policy;
    std::uint64_t flags;
    std::int32_t nice;
    std::uint32_t priority;
    std::uint64_t runtime;
    std::uint64_t deadline;
    std::uint64_t period;
  };
  static bool read_scheduling(Scheduling& out);
  [[nodiscard]] bool restore_mask() const;
  // The ones a thread cannot be given back without a privilege it may have dropped.
  struct Fixed {
    std::uint32_t capabilities[6];  // effective, permitted, inheritable, two words each
    int no_new_privileges;
    int filter_mode;
    long io_priority;
    bool operator==(const Fixed&) const = default;
  };
  static bool read_fixed(Fixed& out);

  bool valid_ = false;
  sigset_t mask_{};
  std::fenv_t fenv_{};
  cpu_set_t cpus_{};
  Scheduling scheduling_{};
  int timer_slack_ = 0;
  Fixed fixed_{};
};

}  // namespace torvel
