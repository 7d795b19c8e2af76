// Signal stacks: the room in which a thread whose own stack has run out still says its last
// words (fatal.hpp). A thread gets one only while the fatal ends are armed, and only when no
// sanitizer's runtime is in the process: a sanitizer gives every thread its own and takes it back
// as the thread ends, and would fail to if the runtime had replaced it. For new threads only,
// which have no signal stack of their own yet.
#pragma once

#include <cstddef>

namespace torvel {

inline constexpr std::size_t kSignalStackBytes = std::size_t{16} << 10;

// A signal stack carved from the thread's own stack: for threads the runtime starts with room
// to spare (check threads), where it costs no system call but sigaltstack.
struct SignalStack {
  alignas(16) unsigned char bytes[kSignalStackBytes];
};

// Makes `stack` the calling thread's signal stack, as above. True when it did; the thread must
// then call leave_signal_stack() before `stack` goes out of scope, since the stack's memory is
// the thread's own and the thread's last steps reuse it.
[[nodiscard]] bool use_signal_stack(SignalStack& stack);
void leave_signal_stack();

// A signal stack mapped apart from the thread's stack, for threads of any stack size (those a
// check starts, down to the smallest the system allows). Taken from a pool that keeps the
// stacks of ended threads for the next ones.
class MappedSignalStack {
 public:
  MappedSignalStack() = default;
  MappedSignalStack(const MappedSignalStack&) = delete;
  MappedSignalStack& operator=(const MappedSignalStack&) = delete;
  // Gives the stack back; the calling thread must be the one that used it.
  ~MappedSignalStack() { leave(); }

  // As use_signal_stack(); false also when no memory could be mapped for it.
  bool use();
  void leave();

 private:
  void* stack_ = nullptr;
};

}  // namespace torvel
