// Backtraces of a failing thread, gathered only when TORVEL_BACKTRACE asks for them.
#pragma once

#include <cstdint>
#include <string>

namespace torvel {

enum class BacktraceStyle : std::uint8_t { Off, Short, Full };

// TORVEL_BACKTRACE, read once per process: absent or "0" Off, "full" Full, anything else Short.
[[nodiscard]] BacktraceStyle backtrace_style();
[[nodiscard]] BacktraceStyle parse_backtrace_style(const char* value);

// "stack backtrace:" and one numbered entry per frame from the caller on, inlined frames included.
// A short backtrace starts at the frame that holds the return address `failing_caller` (the caller
// of the failure machinery) and ends before the innermost run_short_backtrace() of the thread.
[[nodiscard]] std::string render_backtrace(BacktraceStyle style, const void* failing_caller);

class Bencher;

// Calls fn as the outermost frame that short backtraces show: the runner code that calls a check
// is of no interest to whoever reads why the check failed.
void run_short_backtrace(void (*fn)());
void run_short_backtrace(void (*fn)(Bencher&), Bencher& bencher);

}  // namespace torvel
