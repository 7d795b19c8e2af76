/*
 * Packs a worker's events into frames of tag, 64-bit length and payload, and unpacks them from the
 * bytes a reader has gathered so far. event_frame and append_result write the fields in the order
 * in which next_event reads them back at fixed offsets, so a change to one side needs the same
 * change on the other. Last words travel outside these frames: header_lengths makes an eight-byte
 * header of two lengths, by which read_last_words splits the bytes that follow.
 */
#include "runner/run/guard_wire.hpp"

#include <cstring>

namespace torvel::guard_wire {
namespace {

// Tag, then the length of what follows.
constexpr std::size_t kFrameHead = 1 + sizeof(std::uint64_t);

template <class T>
void put(std::string& out, T value) {
  char raw[sizeof(T)];
  std::memcpy(raw, &value, sizeof(T));
  out.append(raw, sizeof(T));
}

// Copies with memcpy because a field may lie at an address not aligned for T, as the length does
// right after the one-byte tag.
template <class T>
T get(const char* at) {
  T value;
  std::memcpy(&value, at, sizeof(T));
  return value;
}

void begin_frame(std::string& out, Tag tag, std::uint64_t length) {
  out += static_cast<char>(tag);
  put(out, length);
}

// Result payload: id, kind, duration flag and nanoseconds, the three bench figures, the message
// length and the message, then the output up to the frame's end.
constexpr std::size_t kResultFixed = 4 + 1 + 1 + 8 + 3 * 8 + 4;

}  // namespace

EventFrame event_frame(Tag tag, std::uint32_t id, std::uint64_t count) {
  EventFrame frame{};
  // The length counts only id and count, 12 bytes, which next_event insists on; with tag and
  // length the frame has 21.
  const std::uint64_t length = 4 + 8;
  frame.bytes[0] = static_cast<char>(tag);
  std::memcpy(frame.bytes + 1, &length, 8);
  std::memcpy(frame.bytes + 9, &id, 4);
  std::memcpy(frame.bytes + 13, &count, 8);
  return frame;
}

void append_event(std::string& out, Tag tag, std::uint32_t id, std::uint64_t count) {
  const EventFrame frame = event_frame(tag, id, count);
  out.append(frame.bytes, sizeof(frame.bytes));
}

void append_result(std::string& out, std::uint32_t id, const CheckOutcome& outcome,
                   std::optional<Duration> duration, std::string_view output) {
  begin_frame(out, Tag::Result, kResultFixed + outcome.message.size() + output.size());
  put(out, id);
  put(out, static_cast<std::uint8_t>(outcome.kind));
  put(out, static_cast<std::uint8_t>(duration.has_value()));
  put(out, static_cast<std::int64_t>(duration ? duration->count() : 0));
  put(out, outcome.bench.median_ns);
  put(out, outcome.bench.spread_ns);
  put(out, outcome.bench.mb_per_s);
  put(out, static_cast<std::uint32_t>(outcome.message.size()));
  out += outcome.message;
  out += output;
}

// Needs `at` to be no greater than bytes.size(), or the subtraction wraps. `at` moves only on
// Read::Event, so after Incomplete the caller can try again with more bytes. Events without text
// leave the outcome, duration and output of an earlier result in `event`.
Read next_event(std::string_view bytes, std::size_t& at, Event& event) {
  if (bytes.size() - at < kFrameHead) return Read::Incomplete;
  const char* head = bytes.data() + at;
  const auto tag = static_cast<Tag>(head[0]);
  const auto length = get<std::uint64_t>(head + 1);
  // Compares with what is left after the head rather than adding to `length`, since a sum could
  // wrap for a huge value.
  if (length > bytes.size() - at - kFrameHead) return Read::Incomplete;
  const char* body = head + kFrameHead;
  switch (tag) {
    case Tag::Start:
    case Tag::Warning:
    case Tag::Finish:
    case Tag::Broken:
      if (length != 12) return Read::Malformed;
      event.tag = tag;
      event.id = get<std::uint32_t>(body);
      event.count = get<std::uint64_t>(body + 4);
      break;
    case Tag::Result: {
      if (length < kResultFixed) return Read::Malformed;
      event.tag = tag;
      // Offsets in the payload: id 0, kind 4, duration flag 5, nanoseconds 6, bench figures 14, 22
      // and 30, message length 38; the message starts at 42, which is kResultFixed.
      event.id = get<std::uint32_t>(body);
      const auto kind = get<std::uint8_t>(body + 4);
      // An enumerator placed after TimeLimitExceeded would be refused here until this bound is
      // moved.
      if (kind > static_cast<std::uint8_t>(CheckOutcome::Kind::TimeLimitExceeded)) {
        return Read::Malformed;
      }
      event.outcome.kind = static_cast<CheckOutcome::Kind>(kind);
      event.duration.reset();
      if (get<std::uint8_t>(body + 5) != 0) event.duration = Duration(get<std::int64_t>(body + 6));
      event.outcome.bench.median_ns = get<double>(body + 14);
      event.outcome.bench.spread_ns = get<double>(body + 22);
      event.outcome.bench.mb_per_s = get<double>(body + 30);
      const auto message = get<std::uint32_t>(body + 38);
      if (message > length - kResultFixed) return Read::Malformed;
      event.outcome.message.assign(body + kResultFixed, message);
      // The output carries no length of its own: a payload of 100 bytes with a 10-byte message
      // leaves 100 - 42 - 10 = 48 bytes of output.
      event.output.assign(body + kResultFixed + message, length - kResultFixed - message);
      break;
    }
    default:
      return Read::Malformed;
  }
  at += kFrameHead + length;
  return Read::Event;
}

Header header_lengths(std::string_view check, std::string_view cause) {
  Header header{};
  const auto check_size = static_cast<std::uint32_t>(check.size());
  const auto cause_size = static_cast<std::uint32_t>(cause.size());
  std::memcpy(header.bytes, &check_size, 4);
  std::memcpy(header.bytes + 4, &cause_size, 4);
  return header;
}

// Bytes too short for a header, or with lengths that do not fit, come back whole as `output` with
// `headed` false, so what arrived is kept.
LastWords read_last_words(std::string_view bytes) {
  LastWords words;
  if (bytes.size() < sizeof(Header)) {
    words.output = bytes;
    return words;
  }
  std::uint32_t check_size = 0;
  std::uint32_t cause_size = 0;
  bytes.copy(reinterpret_cast<char*>(&check_size), sizeof(check_size), 0);
  bytes.copy(reinterpret_cast<char*>(&cause_size), sizeof(cause_size), sizeof(check_size));
  const std::size_t rest = bytes.size() - sizeof(Header);
  // The second subtraction cannot wrap, as the first test has already ruled out a larger
  // check_size. With 30 bytes and lengths 10 and 5, `rest` is 22 and the output gets 7.
  if (check_size > rest || cause_size > rest - check_size) {
    words.output = bytes;
    return words;
  }
  words.headed = true;
  words.check = bytes.substr(sizeof(Header), check_size);
  words.cause = bytes.substr(sizeof(Header) + check_size, cause_size);
  words.output = bytes.substr(sizeof(Header) + check_size + cause_size);
  return words;
}

}  // namespace torvel::guard_wire
