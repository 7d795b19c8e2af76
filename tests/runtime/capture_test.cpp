// What the standard streams do while a thread captures: everything lands in that thread's own
// buffer, in order, and nothing of another thread's.
#include "runtime/capture.hpp"

#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <string>
#include <thread>

namespace torvel {
namespace {

// These tests write through the standard streams and the print calls, then compare the bytes that
// take() hands back from a CaptureBuffer. The capture setting belongs to a thread, so every writer
// thread here sets its own before it prints. Threads are joined before their buffer is read, which
// makes the text complete. Tests leave the main thread with no capture, so nothing carries over to
// the next one.
class CaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    install_capture_streams();
    set_thread_capture(buffer_);
  }
  void TearDown() override { set_thread_capture(nullptr); }
  CaptureHandle buffer_ = std::make_shared<CaptureBuffer>();
};

TEST_F(CaptureTest, EveryStreamAndPrintCallAppendsInOrder) {
  std::cout << "out " << 42 << ' ' << 1.5 << '\n';
  std::cerr << "err\n";
  std::clog << "log\n";
  print_out("p-out ");
  print_err("p-err\n");
  std::cout.put('x').write("yz", 2) << std::endl;
  EXPECT_EQ(buffer_->take(), "out 42 1.5\nerr\nlog\np-out p-err\nxyz\n");
  EXPECT_EQ(buffer_->take(), "") << "take() leaves the buffer empty";
}

TEST_F(CaptureTest, ThreadsCaptureIntoTheirOwnBuffers) {
  constexpr int kLines = 2000;
  const auto writer = [](CaptureHandle mine, char tag) {
    set_thread_capture(std::move(mine));
    for (int i = 0; i < kLines; ++i) std::cout << tag << '\n';
  };
  auto a = std::make_shared<CaptureBuffer>();
  auto b = std::make_shared<CaptureBuffer>();
  std::thread ta(writer, a, 'a');
  std::thread tb(writer, b, 'b');
  ta.join();
  tb.join();
  std::string expect_a;
  std::string expect_b;
  for (int i = 0; i < kLines; ++i) {
    expect_a += "a\n";
    expect_b += "b\n";
  }
  EXPECT_EQ(a->take(), expect_a);
  EXPECT_EQ(b->take(), expect_b);
  EXPECT_EQ(buffer_->take(), "");
}

TEST_F(CaptureTest, ConcurrentWritersToOneBufferKeepTheirPiecesWhole) {
  const auto writer = [this](char tag) {
    set_thread_capture(buffer_);
    // Each insertion of the 64-byte string is one piece. The two threads may take turns in any
    // order, but a piece must not be split.
    for (int i = 0; i < 500; ++i) std::cout << std::string(64, tag);
  };
  std::thread ta(writer, 'a');
  std::thread tb(writer, 'b');
  ta.join();
  tb.join();
  const std::string all = buffer_->take();
  ASSERT_EQ(all.size(), 2U * 500 * 64);
  for (std::size_t i = 0; i < all.size(); i += 64) {
    // The first byte tells which thread wrote the piece, and the other 63 must match it. The size
    // check above, 2 * 500 * 64 = 64000 bytes, has already ruled out lost pieces.
    EXPECT_EQ(all.substr(i, 64), std::string(64, all[i])) << "piece at " << i;
  }
}

TEST(ScopedCaptureTest, CapturesForItsLifeAndPutsBackWhatTheThreadHad) {
  const CaptureHandle outer = std::make_shared<CaptureBuffer>();
  set_thread_capture(outer);
  {
    const CaptureHandle inner = std::make_shared<CaptureBuffer>();
    const ScopedCapture scope(inner);
    std::cout << "inner ";
    {
      // A null handle switches capturing off for the scope, and leaving the block brings inner
      // back, not outer.
      const CaptureHandle none;
      const ScopedCapture off(none);
      EXPECT_EQ(thread_capture(), nullptr);
    }
    EXPECT_EQ(thread_capture(), inner);
    print_out("again\n");
    EXPECT_EQ(inner->take(), "inner again\n");
  }
  EXPECT_EQ(thread_capture(), outer);
  std::cout << "outer\n";
  set_thread_capture(nullptr);
  EXPECT_EQ(outer->take(), "outer\n");
}

}  // namespace
}  // namespace torvel
