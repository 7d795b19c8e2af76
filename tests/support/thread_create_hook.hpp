// The runtime's thread creation replaced for a scope, as a test refuses or counts the threads a
// run starts, and put back however the scope ends: an assertion that fails returns early, and a
// hook left behind would refuse the threads of every test after it.
#pragma once

#include "runtime/thread.hpp"

namespace torvel::testing {

class ThreadCreateHook {
 public:
  explicit ThreadCreateHook(ThreadCreateFn fn) : previous_(set_thread_create(fn)) {}
  ~ThreadCreateHook() { set_thread_create(previous_); }
  ThreadCreateHook(const ThreadCreateHook&) = delete;
  ThreadCreateHook& operator=(const ThreadCreateHook&) = delete;

 private:
  ThreadCreateFn previous_;
};

}  // namespace torvel::testing
