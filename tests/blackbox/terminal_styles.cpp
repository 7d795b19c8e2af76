#include "tests/blackbox/terminal_styles.hpp"

// The terminfo header defines a macro for every capability name, so it stays in this file.
#include <term.h>
#include <unistd.h>

namespace torvel::blackbox {
namespace {

// Delay marks ("$<2>") are timing hints for the terminal driver, not bytes a writer sends.
std::string without_padding(const char* s) {
  std::string out;
  for (std::string_view v(s); !v.empty();) {
    if (v.starts_with("$<")) {
      const std::size_t close = v.find('>');
      if (close != std::string_view::npos) {
        v.remove_prefix(close + 1);
        continue;
      }
    }
    out.push_back(v.front());
    v.remove_prefix(1);
  }
  return out;
}

const char* capability(const char* name) {
  char* s = tigetstr(name);
  // (char*)-1 is how the reader says that the name is not a string capability.
  const bool absent = s == nullptr || s == reinterpret_cast<char*>(-1);  // NOLINT(*-int-to-ptr)
  return absent ? nullptr : s;
}

}  // namespace

std::optional<TerminalStyles> terminal_styles(const char* term) {
  int status = 0;
  TERMINAL* previous = cur_term;
  if (setupterm(term, STDOUT_FILENO, &status) != 0) {
    return std::nullopt;  // 0 is OK
  }
  TerminalStyles styles;
  const char* setaf = capability("setaf");
  const int colours = setaf != nullptr && capability("setab") != nullptr ? tigetnum("colors") : 0;
  for (int n = 0; n < 8; ++n) {
    if (n < colours) {
      styles.setaf[n] = without_padding(tiparm(setaf, n));
    }
  }
  if (const char* sgr0 = capability("sgr0")) {
    styles.reset = without_padding(sgr0);
  } else if (const char* sgr = capability("sgr")) {
    styles.reset = without_padding(tiparm(sgr, 0, 0, 0, 0, 0, 0, 0, 0, 0));
  } else if (const char* op = capability("op")) {
    styles.reset = without_padding(op);
  }
  del_curterm(cur_term);
  set_curterm(previous);
  return styles;
}

}  // namespace torvel::blackbox
