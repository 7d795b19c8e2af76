#include "runtime/stream_state.hpp"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <ios>
#include <iostream>
#include <locale>
#include <mutex>
#include <ostream>

#include "runtime/c_streams.hpp"

namespace torvel {
namespace {

template <class Char>
struct Standard {
  std::basic_ostream<Char>* stream;
  std::basic_ios<Char>* ios;  // the same stream, without the step to its virtual base each time
  std::basic_streambuf<Char>* buffer;
  std::ios_base::fmtflags flags;
  std::streamsize precision;
  Char fill;
  std::basic_ostream<Char>* tie;
  std::locale locale;

  explicit Standard(std::basic_ostream<Char>& s)
      : stream(&s),
        ios(&s),
        buffer(s.rdbuf()),
        flags(s.flags()),
        precision(s.precision()),
        fill(s.fill()),
        tie(s.tie()),
        locale(s.getloc()) {}

  // One branch for the common case that nothing changed: the fields are compared without
  // short-circuiting, which the compiler turns into a few loads and one test.
  [[nodiscard]] bool changed() const {
    const std::basic_ios<Char>& s = *ios;
    return static_cast<bool>(
        static_cast<int>(s.exceptions() != std::ios_base::goodbit) |
        static_cast<int>(s.rdstate() != std::ios_base::goodbit) |
        static_cast<int>(s.rdbuf() != buffer) | static_cast<int>(s.flags() != flags) |
        static_cast<int>(s.precision() != precision) | static_cast<int>(s.width() != 0) |
        static_cast<int>(s.fill() != fill) | static_cast<int>(s.tie() != tie));
  }

  void restore() const {
    std::basic_ios<Char>& s = *ios;
    s.exceptions(std::ios_base::goodbit);
    if (s.rdbuf() != buffer) {
      // Whatever a buffer of the check's own still holds is written, not dropped.
      if (s.rdbuf() != nullptr) s.rdbuf()->pubsync();
      s.rdbuf(buffer);
    }
    s.clear();
    if (s.flags() != flags) s.flags(flags);
    if (s.precision() != precision) s.precision(precision);
    if (s.width() != 0) s.width(0);
    if (s.fill() != fill) s.fill(fill);
    if (s.tie() != tie) s.tie(tie);
  }
};

struct StreamState {
  Standard<char> narrow[3] = {Standard<char>(std::cout), Standard<char>(std::cerr),
                              Standard<char>(std::clog)};
  Standard<wchar_t> wide[3] = {Standard<wchar_t>(std::wcout), Standard<wchar_t>(std::wcerr),
                               Standard<wchar_t>(std::wclog)};
};

std::atomic<const StreamState*> g_standard{nullptr};

// Reading a stream's locale copies it, which costs every check two atomic operations per stream;
// a stream says when its locale changes instead.
std::atomic<bool> g_relocaled{false};

void note_locale_event(std::ios_base::event event, std::ios_base& /*stream*/, int /*index*/) {
  if (event == std::ios_base::imbue_event || event == std::ios_base::copyfmt_event) {
    g_relocaled.store(true, std::memory_order_relaxed);
  }
}

}  // namespace

void remember_stream_state() {
  // Never destroyed: a late check thread may still restore while the process ends.
  static const StreamState* const standard = [] {
    auto* state = new StreamState;
    for (const Standard<char>& s : state->narrow) {
      s.stream->register_callback(&note_locale_event, 0);
    }
    for (const Standard<wchar_t>& s : state->wide) {
      s.stream->register_callback(&note_locale_event, 0);
    }
    return state;
  }();
  g_standard.store(standard, std::memory_order_release);
}

namespace {

[[gnu::noinline, gnu::cold]] void restore_changed(const StreamState& standard, bool relocale) {
  for (const Standard<char>& s : standard.narrow) {
    if (s.changed()) s.restore();
    if (relocale) s.stream->imbue(s.locale);
  }
  for (const Standard<wchar_t>& s : standard.wide) {
    if (s.changed()) s.restore();
    if (relocale) s.stream->imbue(s.locale);
  }
  // Putting the locales back is itself an imbue.
  g_relocaled.store(false, std::memory_order_relaxed);
}

// Checks running, and whether a change the runtime has seen holds back the next ones. The
// condition variable is never destroyed: a process forked from a check may exit while the run's
// threads waited on it, and destroying it there would wait for them for good.
std::mutex g_gate;
std::condition_variable& g_reopened = *new std::condition_variable;
int g_running = 0;
bool g_held = false;
std::terminate_handler g_terminate = nullptr;

// Changes seen without reading the streams: atomic flags and the handler's own atomic.
bool seen_changes() {
  return g_relocaled.load(std::memory_order_relaxed) || c_streams_changed() ||
         std::get_terminate() != g_terminate;
}

void restore_all() {
  if (const StreamState* standard = g_standard.load(std::memory_order_acquire)) {
    const bool relocale = g_relocaled.load(std::memory_order_relaxed);
    const bool changed = relocale || standard->narrow[0].changed() ||
                         standard->narrow[1].changed() || standard->narrow[2].changed() ||
                         standard->wide[0].changed() || standard->wide[1].changed() ||
                         standard->wide[2].changed();
    if (changed) restore_changed(*standard, relocale);
  }
  restore_c_streams();
  if (std::get_terminate() != g_terminate) std::set_terminate(g_terminate);
}

}  // namespace

void enter_shared_state() {
  std::unique_lock lock(g_gate);
  g_reopened.wait(lock, [] { return !g_held; });
  // The handler in force when the first check starts is the standard one: the runner's.
  if (g_terminate == nullptr) g_terminate = std::get_terminate();
  ++g_running;
}

void leave_shared_state() {
  const std::lock_guard lock(g_gate);
  if (!g_held && seen_changes()) g_held = true;
  if (--g_running > 0) return;
  restore_all();
  if (g_held) {
    g_held = false;
    g_reopened.notify_all();
  }
}

}  // namespace torvel
