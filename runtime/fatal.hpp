// The ends of a process that no failure report can follow: a fatal signal (SIGSEGV, SIGBUS,
// SIGFPE, SIGILL, SIGABRT, stack overflow included), std::terminate, and exit() or quick_exit()
// called while checks run. Each end writes the dying thread's captured bytes to standard output
// (see set_last_words_output), then one line on standard error naming the thread, the check it
// works for ("of ended check" once that check has ended) and the cause:
//
//   thread 'tests::reads' (4242) of check 'tests::reads' received signal SIGSEGV (invalid memory
//   reference)
//
// then dies by the same signal (std::terminate dies by SIGABRT), or for exit() and quick_exit()
// ends with status 101, so a check that ends the process never turns the run into a pass.
// Nothing is destroyed first: exit handlers and static destructors do not run, so threads still
// running never meet a dead object. _exit() and _Exit() end the process without any of this.
//
// Only one thread speaks: one that would speak while another does waits for the process to end.
// A process forked from the run is not the run: there the C library's exit, terminate and signal
// dispositions hold, and nothing is said.
#pragma once

#include <exception>
#include <string_view>

namespace torvel {

// Installs the fatal-signal handlers and the terminate handler, and turns exit() and quick_exit()
// into the ends above. For the duration of a run; idempotent.
void arm_fatal_ends();
// True while armed; false in a process forked from the run, whose fork handler disarms them.
[[nodiscard]] bool fatal_ends_armed();
// The terminate handler that arming installs, so that one a check leaves can be put back.
[[nodiscard]] std::terminate_handler armed_terminate_handler();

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
// false: the speaker itself, failing again while it speaks, should die at once; any other thread
// should wait for the speaker to end the process (wait_for_the_end). Async-signal-safe.
[[nodiscard]] bool begin_last_words();

// Never returns: the thread that speaks ends the process. Async-signal-safe.
[[noreturn]] void wait_for_the_end();

// The calling thread's captured bytes to standard output, then
// "\nthread '{name}' ({tid}) of check '{check}' {cause}\n" to standard error (without the check
// part outside checks). Async-signal-safe: the line is built in a fixed buffer.
void write_last_words(std::string_view cause);

// exit() or quick_exit() while armed: last words naming `call` and `status`, then status 101.
[[noreturn]] void end_run_by_exit(std::string_view call, int status);

}  // namespace torvel
