// Colour in the console report: when it is used, and which bytes the terminal description gives.
#include <string>
#include <vector>

#include "tests/blackbox/blackbox.hpp"
#include "tests/blackbox/terminal_styles.hpp"

namespace torvel::blackbox {
namespace {

// Builds the complete expected standard output around the given styles. Rows that expect no colour
// pass a default TerminalStyles, so both kinds of row share one layout.
std::string pretty_run(const TerminalStyles& s) {
  std::string out = running(3);
  for (auto name : {kApplies, kRun, kAlign}) {
    out += "test " + std::string(name) + " ... " + s.styled("ok", kGreen) + "\n";
  }
  // summary() does not fit here, since its "ok" has no styling around it.
  return out + "\ntest result: " + s.styled("ok", kGreen) +
         ". 3 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; finished in N.NNs\n\n";
}

TEST(Color, FollowsTheChoiceTheTerminalAndTheDescription) {
  const std::optional<TerminalStyles> xterm = terminal_styles("xterm-256color");
  const std::optional<TerminalStyles> vt100 = terminal_styles("vt100");
  if (!xterm || !vt100) {
    GTEST_SKIP() << "terminal descriptions xterm-256color and vt100 needed";
  }
  // An empty green would leave the coloured rows with no colour to look for.
  ASSERT_FALSE(xterm->setaf[kGreen].empty());
  const TerminalStyles plain;

  struct Case {
    const char* what;
    std::vector<std::string> args;
    Env env;
    StdoutMode mode;
    const TerminalStyles& styles;
  };
  const Env xterm_env = {{"TERM", "xterm-256color"}};
  // Auto colours only on a terminal, and gives way to --no-capture and NO_COLOR. Always overrides
  // both the pipe and NO_COLOR, but cannot colour without a usable description, so a missing or
  // unknown TERM still gives plain text.
  const Case cases[] = {
      {"auto on a terminal", {}, xterm_env, StdoutMode::Terminal, *xterm},
      {"always into a pipe", {"--color", "always"}, xterm_env, StdoutMode::Pipe, *xterm},
      {"auto into a pipe", {"--color=auto"}, xterm_env, StdoutMode::Pipe, plain},
      {"never on a terminal", {"--color", "never"}, xterm_env, StdoutMode::Terminal, plain},
      {"auto without capture", {"--no-capture"}, xterm_env, StdoutMode::Terminal, plain},
      {"auto with NO_COLOR",
       {},
       {{"TERM", "xterm-256color"}, {"NO_COLOR", "1"}},
       StdoutMode::Terminal,
       plain},
      {"always with NO_COLOR",
       {"--color", "always"},
       {{"TERM", "xterm-256color"}, {"NO_COLOR", "1"}},
       StdoutMode::Terminal,
       *xterm},
      {"no TERM", {"--color", "always"}, {}, StdoutMode::Terminal, plain},
      {"unknown TERM",
       {"--color", "always"},
       {{"TERM", "no-such-terminal"}},
       StdoutMode::Pipe,
       plain},
      // No colours in the description, but its reset still follows every styled word.
      {"no colours", {"--color", "always"}, {{"TERM", "vt100"}}, StdoutMode::Pipe, *vt100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = c.args;
    // One worker keeps the results in registration order, the order pretty_run() writes them in.
    args.insert(args.end(), {"--test-threads", "1"});
    expect_run(run(kSelfcheck, args, c.env, c.mode), 0, pretty_run(c.styles), "");
  }
}

TEST(Color, TerseResultCharacters) {
  // The expected bytes come from this description, so without it there is nothing to compare with
  // and the test is skipped.
  const std::optional<TerminalStyles> s = terminal_styles("xterm-256color");
  if (!s) {
    GTEST_SKIP() << "terminal description xterm-256color needed";
  }
  // Every result character is styled by itself, so the colour and reset bytes appear three times
  // instead of once around the row. The dots have no line feed of their own: the one before "test
  // result" ends their line, and no blank line follows as it does in the pretty form.
  const std::string dot = s->styled(".", kGreen);
  expect_run(run(kSelfcheck, {"-q", "--test-threads", "1"}, {{"TERM", "xterm-256color"}},
                 StdoutMode::Terminal),
             0,
             running(3) + dot + dot + dot + "\ntest result: " + s->styled("ok", kGreen) +
                 ". 3 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; finished in "
                 "N.NNs\n\n",
             "");
  // Listing is never coloured.
  expect_run(run(kSelfcheck, {"--list", "-q", "--color", "always"}, {{"TERM", "xterm-256color"}},
                 StdoutMode::Terminal),
             0,
             std::string(kApplies) + ": test\n" + std::string(kRun) + ": test\n" +
                 std::string(kAlign) + ": test\n",
             "");
}

}  // namespace
}  // namespace torvel::blackbox
