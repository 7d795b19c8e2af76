// The state that code may leave on the process's shared standard streams: the error bits,
// exception mask, stream buffer, format flags, fill, precision, width, tie and locale of std::cout,
// std::cerr, std::clog and their wide forms, and the error flag of C stdio's stdout and stderr. A
// check that sets std::hex or leaves a bad bit would otherwise change or silence the next check's
// output.
//
// The streams are one object each for the whole process: a check that changes their state while
// other checks write through them changes those checks' output too, until it ends.
#pragma once

namespace torvel {

// Records the streams' state as the standard one; made once, when the capturing streams are
// installed and before other threads write.
void remember_stream_state();

// Puts back whatever differs from the recorded state; nothing before remember_stream_state().
// A check's end calls it. Reads a few fields per stream when nothing changed.
void restore_stream_state();

}  // namespace torvel
