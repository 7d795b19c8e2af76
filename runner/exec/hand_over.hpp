// A run in which the thread of an ending check may start the next check itself: the scheduler's
// side of it, as the execution of one check sees it. Starting the successor on the ending check's
// thread spares the hand-over through the runner's thread, which would have to wake up, join the
// ending thread and only then start the next one while a processor stands idle.
#pragma once

#include "runner/exec/run_list_entry.hpp"

namespace torvel {

class HandOver {
 public:
  HandOver() = default;
  HandOver(const HandOver&) = delete;
  HandOver& operator=(const HandOver&) = delete;
  virtual ~HandOver() = default;

  // On the check's own thread as it starts, before anything of the check runs.
  virtual void starting(const RunListEntry& entry) noexcept = 0;
  // On the check's thread (or the runner's, for a check run there) just before its result is
  // delivered, with whether that result fails.
  virtual void delivering(const RunListEntry& entry, bool failed) noexcept = 0;
  // On the check's own thread just after its result was delivered, its check over.
  virtual void delivered(const RunListEntry& entry) noexcept = 0;
};

}  // namespace torvel
