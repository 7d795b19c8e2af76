// The state that code may leave on what every thread of the process shares: the error bits,
// exception mask, stream buffer, format flags, fill, precision, width, tie and locale of std::cout,
// std::cerr, std::clog and their wide forms; C stdio's stdout and stderr (closed, reopened, their
// error flags); and the terminate handler. A check that sets std::hex, leaves a bad bit or installs
// a terminate handler would otherwise change or silence the checks after it.
//
// The state is put back only while no check runs: a check's end never writes to a stream that
// another running check is using, and never reads its state either, which would race with that
// check's own changes. In a run of one check at a time that is after every check. In a parallel
// run it is when the running checks have all ended; a change the runtime sees without reading the
// streams (a stream closed or reopened, a new locale, a new terminate handler) holds back the
// checks that would start next until then, so that none of them starts with it.
#pragma once

namespace torvel {

// Records the streams' state as the standard one; made once, when the capturing streams are
// installed and before other threads write.
void remember_stream_state();

// A check begins: waits while a change that an ended check left is still to be put back.
void enter_shared_state();
// A check has ended: puts back whatever differs from the recorded state when it was the last one
// running. Reads a few fields per stream when nothing changed.
void leave_shared_state();

}  // namespace torvel
