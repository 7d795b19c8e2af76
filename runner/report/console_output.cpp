#include "runner/report/console_output.hpp"

#include <cstdlib>

#include "base/fd_write.hpp"

// The terminal description's macros (lines, columns, ...) stay confined to this file.
#include <curses.h>
#include <term.h>

namespace torvel {
namespace {

// Terminfo strings may carry padding marks such as "$<2>" or "$<5*/>" that only mean something
// to a delay-aware output routine; sent raw they would show up as text.
std::string drop_padding(std::string_view cap) {
  std::string out;
  out.reserve(cap.size());
  std::size_t i = 0;
  while (i < cap.size()) {
    if (cap[i] == '$' && i + 1 < cap.size() && cap[i + 1] == '<') {
      std::size_t j = i + 2;
      bool digits = false;
      while (j < cap.size() && (cap[j] >= '0' && cap[j] <= '9')) {
        ++j;
        digits = true;
      }
      if (j < cap.size() && cap[j] == '.') {
        ++j;
      }
      while (j < cap.size() && (cap[j] >= '0' && cap[j] <= '9')) {
        ++j;
      }
      while (j < cap.size() && (cap[j] == '*' || cap[j] == '/')) {
        ++j;
      }
      if (digits && j < cap.size() && cap[j] == '>') {
        i = j + 1;
        continue;
      }
    }
    out.push_back(cap[i]);
    ++i;
  }
  return out;
}

// tigetstr gives a null pointer for an absent capability and (char*)-1 for a name that is not
// a string capability; both mean "not there".
const char* string_cap(const char* name) {
  char* s = tigetstr(name);
  if (s == nullptr || s == reinterpret_cast<char*>(-1)) return nullptr;  // NOLINT
  return s;
}

// tiparm hands back a static buffer, so every expansion is copied at once.
std::string expanded(const char* s) {
  return s == nullptr ? std::string() : drop_padding(s);
}

std::optional<TerminalStyle> load_style(const char* term) {
  int err = 0;
  // With an error pointer setupterm reports failure instead of printing and exiting.
  if (setupterm(term, 1, &err) != OK) {
    return std::nullopt;
  }

  TerminalStyle style;
  const char* setaf = string_cap("setaf");
  if (setaf != nullptr && string_cap("setab") != nullptr) {
    int n = tigetnum("colors");
    style.colors = n > 0 ? n : 0;
  }
  if (setaf != nullptr) {
    for (int n = 0; n < 8; ++n) {
      style.setaf[n] = expanded(tiparm(setaf, n));
    }
  }
  if (const char* sgr0 = string_cap("sgr0")) {
    style.reset = expanded(tiparm(sgr0));
  } else if (const char* sgr = string_cap("sgr")) {
    // "sgr" reads nine parameters; all zero turns every attribute off.
    style.reset = expanded(tiparm(sgr, 0, 0, 0, 0, 0, 0, 0, 0, 0));
  } else if (const char* op = string_cap("op")) {
    style.reset = expanded(tiparm(op));
  }
  del_curterm(cur_term);
  return style;
}

}  // namespace

ConsoleOutput ConsoleOutput::for_stdout() {
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') {
    return plain(1);
  }
  std::optional<TerminalStyle> style = load_style(term);
  if (!style) {
    return plain(1);
  }
  return terminal(1, std::move(*style));
}

void ConsoleOutput::append_styled(std::string& piece, std::string_view word, Color color) const {
  if (!style_) {
    piece.append(word);
    return;
  }
  const int n = static_cast<int>(color);
  if (n < style_->colors && n < 8) {
    piece.append(style_->setaf[n]);
  }
  piece.append(word);
  piece.append(style_->reset);
}

IoResult ConsoleOutput::write(std::string_view piece) const {
  return write_all(fd_, piece);
}

}  // namespace torvel
