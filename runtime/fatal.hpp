// The ends of a process that no failure report can follow: a fatal signal (SIGSEGV, SIGBUS,
// SIGFPE, SIGILL, SIGABRT, stack overflow included), std::terminate, and exit() or quick_exit()
// called while checks run. Each end writes the dying thread's captured bytes to standard output
// (see set_last_words_output),
// then one line on standard error naming the thread, the check it works for and the cause:
//
//   thread 'tests::reads' (4242) of check 'tests::reads' received signal SIGSEGV (invalid memory
//   reference)
//
// then dies by the same signal (std::terminate dies by SIGABRT), or for exit() and quick_exit()
// ends with status 101, so a check that ends the process never turns the run into a pass.
// Nothing is destroyed first: exit handlers and static destructors do not run, so threads still
// running never meet a dead object. _exit() and _Exit() end the process without any of this.
#pragma once

#include <cstddef>
#include <string_view>

namespace torvel {

// Room for the signal handler and the kernel's signal frame, apart from the thread's own stack,
// which may be the very thing that ran out.
inline constexpr std::size_t kSignalStackBytes = std::size_t{16} << 10;
struct SignalStack {
  alignas(16) unsigned char bytes[kSignalStackBytes];
};

// Makes `stack` the calling thread's signal stack while the fatal ends are armed; it must live as
// long as the thread runs code. Costs nothing while they are not.
void use_signal_stack(SignalStack& stack);

// Installs the fatal-signal handlers and the terminate handler, and turns exit() and quick_exit()
// into the ends above. For the duration of a run; idempotent.
void arm_fatal_ends();
[[nodiscard]] bool fatal_ends_armed();

// Where last words put the dying thread's captured bytes: standard output (1) unless changed. A
// runner whose standard output is a stream that programs read sends them to standard error (2),
// so that a cut stream still holds only its own lines.
void set_last_words_output(int fd);
[[nodiscard]] int last_words_output();

// A runner that reads the last words from a descriptor of its own learns first whose they are and
// why: the speaking thread calls `header` before writing its captured bytes, with the check's
// name (empty outside checks) and the cause. It must be async-signal-safe. Null: no header.
using LastWordsHeader = void (*)(std::string_view check, std::string_view cause);
void set_last_words_header(LastWordsHeader header);

// The first dying thread says its last words; true for it. Everyone else who would speak finds
// false and should only die. Async-signal-safe.
[[nodiscard]] bool begin_last_words();

// The calling thread's captured bytes to standard output, then
// "\nthread '{name}' ({tid}) of check '{check}' {cause}\n" to standard error (without the check
// part outside checks). Async-signal-safe: the line is built in a fixed buffer.
void write_last_words(std::string_view cause);

// exit() or quick_exit() while armed: last words naming `call` and `status`, then status 101.
[[noreturn]] void end_run_by_exit(std::string_view call, int status);

}  // namespace torvel
