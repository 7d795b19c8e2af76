// The failure report, the hook that runs before it, and the payload that unwinds.
#include "runtime/panic.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <source_location>
#include <string>

#include "runtime/capture.hpp"
#include "tests/runtime/note_spent.hpp"
#include "tests/support/mask.hpp"

namespace torvel {
namespace {

// Registration happens during static initialisation, and GoogleTest then owns the object. Without
// it, the first test to fail on purpose would find the note after its message and the exact
// comparisons would break.
[[maybe_unused]] ::testing::Environment* const kNoteSpent =
    ::testing::AddGlobalTestEnvironment(new NoteSpent);

class PanicTest : public ::testing::Test {
 protected:
  void SetUp() override { set_thread_capture(buffer_); }
  // Capture and hook both outlive a test object, so they are reset here even when an ASSERT ended
  // the test early.
  void TearDown() override {
    set_thread_capture(nullptr);
    set_panic_hook(nullptr);
  }
  // Fails, catches the unwinding, and hands back what it carried.
  template <class Fail>
  std::shared_ptr<const PanicPayload> caught(Fail fail) {
    try {
      fail();
    } catch (const PanicUnwind& unwind) {
      // The shared pointer keeps the payload alive after the exception object is gone at the end
      // of the handler.
      return unwind.share();
    }
    ADD_FAILURE() << "no panic";
    return nullptr;
  }
  CaptureHandle buffer_ = std::make_shared<CaptureBuffer>();
};

// One fixed position, passed in explicitly, lets the tests compute the expected line and column
// instead of writing numbers that shift with each edit.
const std::source_location kAt = std::source_location::current();

TEST_F(PanicTest, ReportIsOnePieceNamingThreadPositionAndMessage) {
  const auto payload = caught([] { panic("two\nlines", kAt); });
  ASSERT_NE(payload->text(), nullptr);
  EXPECT_EQ(*payload->text(), "two\nlines");
  EXPECT_EQ(testing::normalise_thread_ids(buffer_->take()),
            "\nthread 'main' (TID) panicked at tests/runtime/panic_test.cpp:" +
                std::to_string(kAt.line()) + ":" + std::to_string(kAt.column()) +
                ":\ntwo\nlines\n");
}

TEST_F(PanicTest, DefaultPositionIsTheCallersRelativeToTheRepository) {
  static_cast<void>(caught([] { panic("x"); }));
  // Matching from ") panicked at" straight into the path shows that no directory precedes
  // "tests/".
  EXPECT_TRUE(buffer_->take().find(") panicked at tests/runtime/panic_test.cpp:") !=
              std::string::npos);
}

TEST_F(PanicTest, NonTextPayloadKeepsItsValueAndTypeName) {
  const auto payload = caught([] { panic_with(17, kAt); });
  EXPECT_EQ(payload->text(), nullptr);
  EXPECT_EQ(payload->type_name(), "int");
  EXPECT_EQ(std::any_cast<int>(payload->value()), 17);
  EXPECT_TRUE(buffer_->take().ends_with(":\n" + std::string(kNonTextPayload) + "\n"));
}

struct Seen {
  std::string message;
  unsigned line = 0;
  bool can_unwind = false;
  std::string captured_so_far;
};
// The hook lambda captures nothing, so it hands out what it saw through this global.
Seen g_seen;

TEST_F(PanicTest, HookRunsBeforeTheReportAndCanBeReplaced) {
  const PanicHook hook = [](const PanicInfo& info) {
    // take() empties the buffer, so "earlier output" is gone before "[hook]" is appended; the
    // newline after "[hook]" below is the report's own first byte.
    g_seen = {*info.payload.text(), info.location.line(), info.can_unwind,
              thread_capture()->take()};
    static_cast<void>(thread_capture()->append("[hook]"));
  };
  EXPECT_EQ(set_panic_hook(hook), nullptr);
  static_cast<void>(buffer_->append("earlier output"));
  static_cast<void>(caught([] { panic("hooked", kAt); }));
  EXPECT_EQ(g_seen.message, "hooked");
  EXPECT_EQ(g_seen.line, kAt.line());
  EXPECT_TRUE(g_seen.can_unwind);
  EXPECT_EQ(g_seen.captured_so_far, "earlier output");
  EXPECT_TRUE(buffer_->take().starts_with("[hook]\nthread 'main'"));
  // Setting a hook returns the one it replaces, which shows that the failure left the hook
  // installed.
  EXPECT_EQ(set_panic_hook(nullptr), hook);
}

}  // namespace
}  // namespace torvel
