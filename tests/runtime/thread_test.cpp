// Named threads, their failures, and the capture that spawned threads share.
#include "runtime/thread.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cerrno>
#include <future>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "runtime/capture.hpp"
#include "tests/runtime/note_spent.hpp"
#include "tests/support/thread_create_hook.hpp"

namespace torvel {
namespace {

// The spawn tests below expect a captured report to end with its message, so the note must be used
// up before they run.
[[maybe_unused]] ::testing::Environment* const kNoteSpent =
    ::testing::AddGlobalTestEnvironment(new NoteSpent);

// Reads the name of the calling thread, so it has to run inside the started thread. The buffer is
// larger than the 16 bytes Linux allows for a name with its terminator.
std::string os_name_of_self() {
  char buf[32] = {};
  pthread_getname_np(pthread_self(), buf, sizeof buf);
  return buf;
}

TEST(ThreadTest, NamesTheProcessThreadMainAndOthersUnnamed) {
  EXPECT_EQ(current_thread_name(), "main");
  std::string other;
  // A plain std::thread never passes through start_thread, so it has no name to report.
  std::thread([&] { other = current_thread_name(); }).join();
  EXPECT_EQ(other, "<unnamed>");
}

TEST(ThreadTest, StartedThreadsKeepTheFullNameAndTheSystemAShortOne) {
  // The system name holds 15 bytes and a terminator. "tests::sixteen_b" has 16 bytes and loses its
  // last one; in the final row the euro sign takes bytes 14 to 16, so the cut falls back to 13.
  const struct {
    std::string name;
    std::string os_name;
  } rows[] = {
      {"short", "short"},
      {"exactly15bytes!", "exactly15bytes!"},
      {"tests::sixteen_b", "tests::sixteen_"},
      // A cut inside the three bytes of the euro sign falls back before it.
      {"tests::abcdef\xE2\x82\xACxyz", "tests::abcdef"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::string name;
    std::string os_name;
    auto t = start_thread(row.name, [&] {
      name = current_thread_name();
      os_name = os_name_of_self();
    });
    ASSERT_TRUE(t.has_value());
    // join() returns false when the body ended without an uncaught failure. It also has to come
    // before the strings are read, because the thread writes them by reference.
    EXPECT_FALSE(t->join());
    EXPECT_EQ(name, row.name);
    EXPECT_EQ(os_name, row.os_name);
  }
}

// Has the signature of pthread_create and, like it, returns the error number instead of setting
// errno. No thread is created.
int refuse_eagain(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) {
  return EAGAIN;
}

TEST(ThreadTest, RefusedCreationIsReturnedAndTheBodyNeverRuns) {
  bool ran = false;
  // A default-constructed expected holds a value, so the missing value asserted below can only
  // come from the assignment.
  std::expected<Thread, std::error_code> t;
  {
    // The inner block limits the hook object's lifetime to this one creation.
    const testing::ThreadCreateHook refusing(&refuse_eagain);
    t = start_thread("refused", [&] { ran = true; });
  }
  ASSERT_FALSE(t.has_value());
  EXPECT_EQ(t.error(), std::errc::resource_unavailable_try_again);
  // EAGAIN is 11 on Linux, hence the number in the text.
  EXPECT_EQ(describe_os_error(t.error()), "Resource temporarily unavailable (os error 11)");
  EXPECT_FALSE(ran);
}

class SpawnTest : public ::testing::Test {
 protected:
  void SetUp() override { set_thread_capture(buffer_); }
  void TearDown() override { set_thread_capture(nullptr); }
  CaptureHandle buffer_ = std::make_shared<CaptureBuffer>();
};

TEST_F(SpawnTest, JoinReportsAnUncaughtFailureOfAStartedThread) {
  auto quiet = start_thread("quiet", [] {});
  auto failing = start_thread("failing", [] { panic("gone"); });
  ASSERT_TRUE(quiet && failing);
  EXPECT_FALSE(quiet->join());
  // Here true means that the body failed; the failure ends in the thread and does not reach the
  // joiner as an exception.
  EXPECT_TRUE(failing->join());
  EXPECT_FALSE(failing->joinable());
}

TEST_F(SpawnTest, ChildSharesTheCaptureAndHandsItsFailureToTheJoiner) {
  JoinHandle ok = spawn("ok child", [] { std::cout << "from child\n"; });
  // Joining the first child before the second one starts fixes the order of their output in the
  // shared buffer.
  EXPECT_EQ(ok.join(), nullptr);
  JoinHandle bad = spawn("bad child", [] { panic("child failed"); });
  const auto failure = bad.join();
  ASSERT_NE(failure, nullptr);
  EXPECT_EQ(*failure->text(), "child failed");
  EXPECT_EQ(bad.join(), nullptr) << "a failure is handed over once";

  const std::string captured = buffer_->take();
  // The double newline is the end of the child's line followed by the newline that opens each
  // report.
  EXPECT_TRUE(captured.starts_with("from child\n\nthread 'bad child' (")) << captured;
  EXPECT_TRUE(captured.ends_with(":\nchild failed\n")) << captured;
}

TEST_F(SpawnTest, JoinOrPanicCarriesTheChildsPayloadWithoutASecondReport) {
  JoinHandle child = spawn("child", [] { panic_with(5); });
  const std::shared_ptr<const PanicPayload>* seen = nullptr;
  std::shared_ptr<const PanicPayload> carried;
  try {
    join_or_panic(child);
  } catch (const PanicUnwind& unwind) {
    carried = unwind.share();
    // Stays null unless the handler ran, which tells a missing exception apart from one with an
    // empty payload.
    seen = &carried;
  }
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(std::any_cast<int>(carried->value()), 5);
  const std::string captured = buffer_->take();
  // The child already reported its failure into the shared buffer, so passing the payload on must
  // not add a report for the joining thread.
  EXPECT_EQ(captured.find("thread 'main'"), std::string::npos) << captured;
  EXPECT_NE(captured.find("thread 'child'"), std::string::npos) << captured;
}

// A check's thread may end, and its runner drop the buffer, while a child it started still writes.
TEST(ThreadTest, AChildKeepsTheBufferItInheritedAfterItsStarterLetsGo) {
  // A weak pointer watches the buffer's lifetime without prolonging it.
  std::weak_ptr<CaptureBuffer> watched;
  std::promise<void> go;
  std::string written;
  std::optional<Thread> child;
  {
    const CaptureHandle buffer = std::make_shared<CaptureBuffer>();
    watched = buffer;
    const ScopedCapture scope(buffer);
    // The child blocks on the future until the block below has ended, so it is sure to write after
    // its starter let go of the buffer.
    auto started = start_thread("late child", [&, wait = go.get_future().share()] {
      wait.wait();
      std::cout << "late\n";
      const CaptureHandle& mine = thread_capture();
      written = mine ? mine->take() : "no capture";
    });
    ASSERT_TRUE(started.has_value());
    // Moving the thread out of the block keeps it joinable after the buffer handle and the scope
    // are gone.
    child = std::move(*started);
  }
  // Must be checked before set_value(): once released, the child may end at any moment and drop
  // the last reference.
  EXPECT_FALSE(watched.expired()) << "the child holds its own reference";
  go.set_value();
  EXPECT_FALSE(child->join());
  EXPECT_EQ(written, "late\n");
  EXPECT_TRUE(watched.expired()) << "the child's reference goes when it ends";
}

TEST(ThreadTest, UnsetStackSettingGivesTwoMebibytes) {
  // A value inherited from the caller's environment would change the result, so the test runs only
  // without one.
  if (std::getenv("TORVEL_MIN_STACK") != nullptr) GTEST_SKIP() << "stack size set from outside";
  EXPECT_EQ(default_stack_size(), std::size_t{2} << 20);
}

}  // namespace
}  // namespace torvel
