#include "runtime/backtrace.hpp"

#include <backtrace.h>

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "base/demangle.hpp"

namespace torvel {
namespace {

// The return address into the caller of the innermost run_short_backtrace() of this thread.
thread_local const void* t_short_end = nullptr;

void ignore_error(void* /*data*/, const char* /*msg*/, int /*errnum*/) {}

// One state for the whole process: creating it reads the executable's debug information, which is
// costly, so it happens at the first backtrace and never before.
backtrace_state* shared_state() {
  static backtrace_state* const state = backtrace_create_state(nullptr, 1, &ignore_error, nullptr);
  return state;
}

int collect_pc(void* data, std::uintptr_t pc) {
  static_cast<std::vector<std::uintptr_t>*>(data)->push_back(pc);
  return 0;
}

struct Frames {
  std::string out;
  std::size_t number = 0;
  bool resolved = false;
};

void append_entry(Frames& frames, std::string_view function, const char* file, int line) {
  std::string number = std::to_string(frames.number++);
  if (number.size() < 4) {
    frames.out.append(4 - number.size(), ' ');
  }
  frames.out += number;
  frames.out += ": ";
  frames.out += function;
  frames.out += '\n';
  if (file != nullptr) {
    frames.out += "             at ";
    frames.out += file;
    frames.out += ':';
    frames.out += std::to_string(line);
    frames.out += '\n';
  }
}

void on_symbol(void* data, std::uintptr_t /*pc*/, const char* symname, std::uintptr_t /*symval*/,
               std::uintptr_t /*symsize*/) {
  auto& frames = *static_cast<Frames*>(data);
  append_entry(frames, symname != nullptr ? demangle(symname) : std::string("<unknown>"), nullptr,
               0);
}

int on_line(void* data, std::uintptr_t /*pc*/, const char* file, int line, const char* function) {
  auto& frames = *static_cast<Frames*>(data);
  if (function == nullptr) {
    return 0;
  }
  frames.resolved = true;
  append_entry(frames, demangle(function), file, line);
  return 0;
}

// libbacktrace reports an outer frame's pc one byte before its return address.
bool is_return_address(std::uintptr_t pc, const void* ret) {
  const auto r = reinterpret_cast<std::uintptr_t>(ret);
  return r != 0 && (pc == r || pc + 1 == r);
}

}  // namespace

BacktraceStyle parse_backtrace_style(const char* value) {
  if (value == nullptr || std::strcmp(value, "0") == 0) {
    return BacktraceStyle::Off;
  }
  if (std::strcmp(value, "full") == 0) {
    return BacktraceStyle::Full;
  }
  return BacktraceStyle::Short;
}

BacktraceStyle backtrace_style() {
  static const BacktraceStyle style = parse_backtrace_style(std::getenv("TORVEL_BACKTRACE"));
  return style;
}

std::string render_backtrace(BacktraceStyle style, const void* failing_caller) {
  backtrace_state* state = shared_state();
  std::vector<std::uintptr_t> pcs;
  pcs.reserve(64);
  if (state != nullptr) {
    backtrace_simple(state, 1, &collect_pc, &ignore_error, &pcs);
  }

  std::size_t first = 0;
  std::size_t last = pcs.size();
  if (style == BacktraceStyle::Short) {
    for (std::size_t i = 0; i < pcs.size(); ++i) {
      if (is_return_address(pcs[i], failing_caller)) {
        first = i;
        break;
      }
    }
    for (std::size_t i = first; i < pcs.size(); ++i) {
      if (is_return_address(pcs[i], t_short_end)) {
        // The frame before the caller's is run_short_backtrace itself.
        last = i > first ? i - 1 : i;
        break;
      }
    }
  }

  Frames frames;
  frames.out = "stack backtrace:\n";
  for (std::size_t i = first; i < last; ++i) {
    frames.resolved = false;
    backtrace_pcinfo(state, pcs[i], &on_line, &ignore_error, &frames);
    if (!frames.resolved) {
      backtrace_syminfo(state, pcs[i], &on_symbol, &ignore_error, &frames);
    }
  }
  return frames.out;
}

namespace {

// Restores the enclosing end mark when the call returns or unwinds.
struct ShortEnd {
  explicit ShortEnd(const void* ret) : saved(std::exchange(t_short_end, ret)) {}
  ShortEnd(const ShortEnd&) = delete;
  ShortEnd& operator=(const ShortEnd&) = delete;
  ~ShortEnd() { t_short_end = saved; }
  const void* saved;
};

}  // namespace

// Not inlined, and the mark's destructor keeps the call from becoming a jump: this frame and its
// return address must be on the stack for the trimming to find them.
__attribute__((noinline)) void run_short_backtrace(void (*fn)()) {
  const ShortEnd mark(__builtin_return_address(0));
  fn();
}

__attribute__((noinline)) void run_short_backtrace(void (*fn)(Bencher&), Bencher& bencher) {
  const ShortEnd mark(__builtin_return_address(0));
  fn(bencher);
}

}  // namespace torvel
