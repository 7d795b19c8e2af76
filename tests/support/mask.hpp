// The parts of a run's output that vary from run to run (durations, thread ids, positions), each
// replaced by a placeholder so that tests compare the rest byte for byte. A mask is one rule: the
// fixed text in front of the part, the part's form, and its placeholder. Text that does not have
// the part's form after the marker stays as it is, so that a mask cannot hide a real difference.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torvel::testing {

// Where the part that starts at text[at] ends; nothing when the text there is not of its form.
using PartEnd = std::function<std::optional<std::size_t>(std::string_view text, std::size_t at)>;

struct Mask {
  std::string marker;  // the fixed text just in front of the part
  PartEnd part_end;
  std::string placeholder;
  bool marker_too = false;  // the placeholder stands for the marker as well
};

// `text` with each part that `mask` finds replaced; each part replaced (with its marker when the
// placeholder stands for both) is appended to `found` when given.
std::string apply_mask(std::string_view text, const Mask& mask,
                       std::vector<std::string>* found = nullptr);

// The forms of a part. A `tail` must follow the part and is kept.
PartEnd digits_before(std::string_view tail);                 // "4711" of "4711) panicked at"
PartEnd seconds_before(int decimals, std::string_view tail);  // "0.12" of "0.12s": 2 decimals
PartEnd json_number();                                        // "1e-05"
PartEnd line_column();                                        // "12:5"
PartEnd up_to(std::string_view end);  // all before the next `end`; nothing without one

// "finished in 0.12s" -> "finished in N.NNs", " <0.123s>" -> " <N.NNNs>",
// "\"exec_time\": 0.0012" -> "\"exec_time\": N".
std::string normalise_durations(std::string_view text);

// "thread 'name' (12345) panicked at" -> "thread 'name' (TID) panicked at".
std::string normalise_thread_ids(std::string_view text);

// Both of the above.
std::string normalise(std::string_view text);

// Replaces each "panicked at {position}:\n" position by "POS" and returns the positions found,
// in order, so that a test can compare the text and check the positions on their own.
std::string mask_positions(std::string_view text, std::vector<std::string>* found);

// The JUnit report's durations, time="0.000123" -> time="N", where timing is on.
std::string normalise_junit_times(std::string_view xml);

}  // namespace torvel::testing
