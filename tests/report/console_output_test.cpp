/*
 * Checks how console output picks its plain or terminal form, how it colours a word, and how it
 * reports a failed write. The styling tests build a piece of text in memory and compare its bytes,
 * while the write tests go through a real descriptor. Where the form depends on TERM, the variable
 * has to be changed before for_stdout() is called, and it is put back when the scope ends. Tests
 * that need a certain terminal description look it up first and skip if it is not installed.
 */
#include "runner/report/console_output.hpp"

#include <curses.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <term.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>

#include "tests/report/report_fixture.hpp"

namespace torvel {
namespace {

using testing::marker_style;

// The brackets make visible exactly what is added before and after the word. The result is the
// text itself; nothing is read back from the descriptor.
std::string styled(const ConsoleOutput& out, Color color) {
  std::string piece = "[";
  out.append_styled(piece, "ok", color);
  return piece + "]";
}

// In the marker style a colour shows as its number in angle brackets and the reset as <0>. A count
// of 3 covers the numbers 0 to 2, so Green, number 2, is still coloured while Yellow, number 3, is
// not.
TEST(ConsoleOutput, StylesWordsOnlyOnTheTerminalForm) {
  const struct {
    const char* what;
    std::optional<TerminalStyle> style;
    Color color;
    const char* out;
  } cases[] = {
      {"plain form", std::nullopt, Color::Green, "[ok]"},
      {"terminal form", marker_style(), Color::Red, "[<1>ok<0>]"},
      // The reset still follows, so a word never leaks attributes into what comes after.
      {"no colours", marker_style(0), Color::Green, "[ok<0>]"},
      {"colour past the count", marker_style(3), Color::Yellow, "[ok<0>]"},
      {"last colour within the count", marker_style(3), Color::Green, "[<2>ok<0>]"},
  };
  testing::Sink sink;
  for (const auto& c : cases) {
    ConsoleOutput out =
        c.style ? ConsoleOutput::terminal(sink.fd(), *c.style) : ConsoleOutput::plain(sink.fd());
    EXPECT_EQ(styled(out, c.color), c.out) << c.what;
  }
}

// Sets TERM for one scope, or removes it when given null, and restores the earlier state on exit,
// also when an ASSERT leaves the test early.
class ScopedTerm {
 public:
  explicit ScopedTerm(const char* value) {
    if (const char* old = std::getenv("TERM")) {
      // The text is copied because the pointer from getenv may no longer be valid once setenv or
      // unsetenv has run.
      old_ = old;
    }
    if (value != nullptr) {
      setenv("TERM", value, 1);
    } else {
      unsetenv("TERM");
    }
  }
  ~ScopedTerm() {
    if (old_) {
      setenv("TERM", old_->c_str(), 1);
    } else {
      unsetenv("TERM");
    }
  }
  // A copy would restore TERM a second time, at the end of its own lifetime.
  ScopedTerm(const ScopedTerm&) = delete;
  ScopedTerm& operator=(const ScopedTerm&) = delete;

 private:
  // Empty means that TERM was not set at all, which is kept apart from being set to "".
  std::optional<std::string> old_;
};

// The raw capability, looked up independently of the code under test.
std::optional<std::string> raw_cap(const char* term, const char* name) {
  int err = 0;
  // With an error pointer supplied, setupterm returns a failure; with a null one it would print a
  // message and exit the process.
  if (setupterm(term, 1, &err) != OK) {
    return std::nullopt;
  }
  const char* s = tigetstr(name);
  std::optional<std::string> out;
  // tigetstr gives null for a capability the terminal lacks and -1 for a name that is not a string
  // capability. The value is copied before del_curterm frees the storage it lies in.
  if (s != nullptr && s != reinterpret_cast<char*>(-1)) out = s;  // NOLINT
  del_curterm(cur_term);
  return out;
}

TEST(ConsoleOutput, Vt100HasNoColoursAndItsResetLosesThePaddingMark) {
  std::optional<std::string> sgr0 = raw_cap("vt100", "sgr0");
  if (!sgr0) {
    GTEST_SKIP() << "no vt100 description installed";
  }
  // The trailing $<2> is a terminfo padding request, not text for the screen, so it must be gone
  // from the styled word below. With no setaf there is no colour before the word, yet the reset
  // still follows it.
  ASSERT_EQ(*sgr0, "\x1b[m\x0f$<2>");
  ASSERT_FALSE(raw_cap("vt100", "setaf"));

  ScopedTerm term("vt100");
  ConsoleOutput out = ConsoleOutput::for_stdout();
  ASSERT_TRUE(out.is_terminal());
  EXPECT_EQ(styled(out, Color::Green), "[ok\x1b[m\x0f]");
}

TEST(ConsoleOutput, Xterm256ColourUsesItsSetafAndSgr0) {
  std::optional<std::string> setaf = raw_cap("xterm-256color", "setaf");
  std::optional<std::string> sgr0 = raw_cap("xterm-256color", "sgr0");
  if (!setaf || !sgr0) {
    GTEST_SKIP() << "no xterm-256color description installed";
  }
  ASSERT_EQ(*sgr0, "\x1b(B\x1b[m");

  ScopedTerm term("xterm-256color");
  ConsoleOutput out = ConsoleOutput::for_stdout();
  ASSERT_TRUE(out.is_terminal());
  // For the first eight colours setaf yields 30 plus the number, so Green, number 2, becomes 32
  // and Red, number 1, becomes 31.
  EXPECT_EQ(styled(out, Color::Green), "[\x1b[32mok\x1b(B\x1b[m]");
  EXPECT_EQ(styled(out, Color::Red), "[\x1b[31mok\x1b(B\x1b[m]");
}

// An unset TERM, an empty one and an unknown name all have to end in the plain form, not in an
// error.
TEST(ConsoleOutput, PlainWithoutALoadableDescription) {
  for (const char* value : {static_cast<const char*>(nullptr), "", "no-such-terminal-anywhere"}) {
    ScopedTerm term(value);
    ConsoleOutput out = ConsoleOutput::for_stdout();
    EXPECT_FALSE(out.is_terminal()) << (value ? value : "(unset)");
    EXPECT_EQ(styled(out, Color::Green), "[ok]");
  }
}

TEST(ConsoleOutput, WritesTheWholePiece) {
  testing::Sink sink;
  // One mebibyte is large enough that a single system call need not take it all, so a write that
  // stopped after a partial one could lose the tail.
  std::string big(1 << 20, 'x');
  big.back() = '\n';
  ASSERT_TRUE(sink.out().write("a"));
  ASSERT_TRUE(sink.out().write(""));
  ASSERT_TRUE(sink.out().write(big));
  EXPECT_EQ(sink.text(), "a" + big);
}

TEST(ConsoleOutput, ReturnsTheWriteError) {
  // The runner ignores SIGPIPE so that a closed reader ends the run with an error, not a signal.
  struct sigaction ignore {};
  struct sigaction old {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGPIPE, &ignore, &old), 0);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // With the only reading end closed, the next write fails with EPIPE.
  close(fds[0]);
  IoResult closed = ConsoleOutput::plain(fds[1]).write("lost\n");
  close(fds[1]);
  // The old signal action is restored before the first check of the result, so a failing ASSERT
  // cannot leave SIGPIPE ignored for the tests that follow.
  sigaction(SIGPIPE, &old, nullptr);
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().value(), EPIPE);

  // Each write to this device fails with ENOSPC, which gives a full disk without filling one.
  int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (full < 0) {
    GTEST_SKIP() << "no /dev/full";
  }
  IoResult nospace = ConsoleOutput::plain(full).write("lost\n");
  close(full);
  ASSERT_FALSE(nospace);
  EXPECT_EQ(nospace.error().value(), ENOSPC);
}

}  // namespace
}  // namespace torvel
