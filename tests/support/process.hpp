// Runs an executable the way a user's shell would, and captures what it writes, byte for byte.
// Black-box tests compare that output exactly, once the parts that vary between runs are masked
// (mask.hpp).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/hang_limit.hpp"

namespace torvel::testing {

// Where the child's standard output goes.
enum class StdoutMode : std::uint8_t {
  Pipe,             // captured through a pipe (not a terminal)
  Terminal,         // the slave side of a pseudo-terminal in raw mode; the master side is captured
  ClosedPipe,       // a pipe whose reading end is already closed: every write fails
  DevFull,          // /dev/full: every write fails with "no space left"
  Closed,           // no descriptor 1 at all: every write fails with "bad file descriptor"
  NonBlockingPipe,  // a captured pipe whose writing end is non-blocking: a full pipe says EAGAIN
};

struct ProcessRequest {
  std::string program;
  // The arguments after the program path; argv[0] is the program path itself.
  std::vector<std::string> args;
  // The child's whole environment, apart from PATH, which is kept from this process.
  std::vector<std::pair<std::string, std::string>> env;
  StdoutMode stdout_mode = StdoutMode::Pipe;
  // The child starts without descriptor 2; `err` stays empty.
  bool close_stderr = false;
  // A hang fails the test instead of blocking the suite: the child is killed after this long.
  // Callers that set it scale their figure with hang_limit() too.
  std::chrono::milliseconds timeout = hang_limit(std::chrono::seconds(30));
};

struct ProcessResult {
  std::string out;                 // standard output (or what the pseudo-terminal showed)
  std::string err;                 // standard error
  std::optional<int> exit_status;  // set when the child exited
  std::optional<int> signal;       // set when a signal ended it
  bool timed_out = false;          // the child was killed because it ran past the timeout
};

// Starts the child with standard input from /dev/null and drains both output streams together,
// so a child that fills one pipe while the other is being read cannot deadlock.
ProcessResult run_process(const ProcessRequest& request);

// Human-readable form of a result for failure messages: status or signal, and both streams.
std::string describe(const ProcessResult& result);

}  // namespace torvel::testing
