// What a guarded run's worker tells its guard, in bytes: one frame per event on the event pipe
// (a check started, was warned about, or delivered its result; the worker finished), and the
// header that the dying check's last words put before its captured bytes on the last-words pipe.
// Both ends are the same executable, so numbers travel in the machine's own byte order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runner/report/report.hpp"

namespace torvel::guard_wire {

enum class Tag : std::uint8_t {
  Start = 'S',    // check_start of the check
  Warning = 'W',  // check_timeout of the check
  Result = 'R',   // its result
  Finish = 'F',   // the worker's scheduler returned; `count` is its late thread failures
  Broken = 'E',   // the worker's own thread failed (the runtime has said why on standard error)
};

struct Event {
  Tag tag = Tag::Start;
  std::uint32_t id = 0;  // the check's id in the guard's run lists
  std::uint64_t count = 0;
  CheckOutcome outcome;
  std::optional<Duration> duration;
  std::string output;
};

// The frame of an event that carries no text, built without allocating.
inline constexpr std::size_t kEventFrame = 1 + 8 + 4 + 8;
struct EventFrame {
  char bytes[kEventFrame];
};
[[nodiscard]] EventFrame event_frame(Tag tag, std::uint32_t id, std::uint64_t count = 0);

void append_event(std::string& out, Tag tag, std::uint32_t id, std::uint64_t count = 0);
void append_result(std::string& out, std::uint32_t id, const CheckOutcome& outcome,
                   std::optional<Duration> duration, std::string_view output);

enum class Read : std::uint8_t { Event, Incomplete, Malformed };
// Decodes the frame at `at` into `event` and moves `at` past it.
[[nodiscard]] Read next_event(std::string_view bytes, std::size_t& at, Event& event);

// The header of the last words, in a fixed buffer: it is built in a dying thread.
struct Header {
  unsigned char bytes[8];
};
[[nodiscard]] Header header_lengths(std::string_view check, std::string_view cause);

struct LastWords {
  bool headed = false;  // the runtime spoke: `check` and `cause` are known
  std::string check;
  std::string cause;
  std::string output;  // what the check had captured
};
// Everything that came on the last-words pipe: header, check name and cause, then the bytes.
[[nodiscard]] LastWords read_last_words(std::string_view bytes);

}  // namespace torvel::guard_wire
