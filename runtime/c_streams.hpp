// C stdio's stdout and stderr while output is captured. They are replaced, once per process, by
// unbuffered streams that write through the runtime's writer (capture.hpp), so that printf and
// std::cout keep their order and nothing waits in a stdio buffer. The replacements behave as the
// C library's own streams do where programs can tell:
//   - fileno() gives 1 and 2, so isatty, dup and write on it work;
//   - fclose() closes the stream for everyone, as for the C library's stdout: later writes fail;
//   - freopen() sends the stream to the file, for every writer, until the stream is put back;
//   - setvbuf() and its kin keep the stream unbuffered, so that no output waits in a buffer that
//     another check's writes would join;
//   - the wide functions (wprintf, fputws, ...) write UTF-8, as std::wcout does.
// A stream that a check closed or reopened is put back once no check is running (stream_state.hpp).
// The C library's original stdout and stderr, which code may have taken at static
// initialisation, are made unbuffered, so that nothing written through them is left behind when
// the process ends.
#pragma once

#include <cstdio>
#include <optional>
#include <string_view>

namespace torvel {

// How the replaced streams write: captured for the thread, or to the descriptor. False when the
// bytes could not be written.
using StandardWrite = bool (*)(int fd, std::string_view bytes);

// Replaces stdout and stderr. Once, before other threads write through them.
void replace_c_streams(StandardWrite write);

// A write to descriptor 1 or 2 through C stdio or the C++ streams, while a check has closed or
// reopened that stream: true or false for written or failed, nothing when the stream is as
// usual. One relaxed load on the usual path.
[[nodiscard]] std::optional<bool> divert_standard_write(int fd, std::string_view bytes);

// Whether a check closed or reopened a replaced stream since the last restore_c_streams().
[[nodiscard]] bool c_streams_changed();
// Reopens what was closed, closes what was reopened onto a file, and clears the error flags.
// Only while no check runs.
void restore_c_streams();

}  // namespace torvel
