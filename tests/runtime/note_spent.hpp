// The backtrace note belongs to the first failure of a process. Test programs that compare
// reports in-process spend it before their tests run, so no report depends on test order.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "runtime/capture.hpp"
#include "runtime/panic.hpp"

namespace torvel {

class NoteSpent : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("TORVEL_BACKTRACE", "0", 1);
    set_thread_capture(std::make_shared<CaptureBuffer>());
    try {
      panic("spend the note");
    } catch (const PanicUnwind&) {  // NOLINT(bugprone-empty-catch): spending the note is all
    }
    set_thread_capture(nullptr);
  }
};

}  // namespace torvel
