/*
 * Replaces the parts of a text that differ from run to run with fixed placeholders, so that
 * outputs can be compared. apply_mask looks for a marker and asks the mask's PartEnd function
 * where the variable part after it ends; nullopt means that this occurrence is something else and
 * stays as it is. The functions after it build such PartEnd matchers, and the normalise family
 * combines them with the markers of particular report formats.
 */
#include "tests/support/mask.hpp"

namespace torvel::testing {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

std::size_t skip_digits(std::string_view text, std::size_t i) {
  while (i < text.size() && is_digit(text[i])) {
    ++i;
  }
  return i;
}

}  // namespace

// With marker "finished in " and seconds_before(2, "s"), "finished in 1.23s" becomes "finished in
// N.NNs": the tail is checked but not consumed. With marker_too the placeholder covers the marker
// as well, and found receives both. The marker must not be empty, or a refused match would not
// move the search forward.
std::string apply_mask(std::string_view text, const Mask& mask, std::vector<std::string>* found) {
  std::string out;
  std::size_t pos = 0;
  for (std::size_t hit; (hit = text.find(mask.marker, pos)) != std::string_view::npos;) {
    const std::size_t at = hit + mask.marker.size();
    out.append(text.substr(pos, hit - pos));
    const std::optional<std::size_t> end = mask.part_end(text, at);
    if (!end) {
      out.append(mask.marker);
      // Resumes right after the marker, not after the refused part, so a further marker inside
      // that part is still found.
      pos = at;
      continue;
    }
    const std::size_t from = mask.marker_too ? hit : at;
    if (!mask.marker_too) {
      out.append(mask.marker);
    }
    if (found != nullptr) {
      found->emplace_back(text.substr(from, *end - from));
    }
    out.append(mask.placeholder);
    pos = *end;
  }
  out.append(text.substr(pos));
  return out;
}

PartEnd digits_before(std::string_view tail) {
  // The tail is copied into the closure, because the matcher may outlive the text that the view
  // points to.
  return [tail = std::string(tail)](std::string_view text,
                                    std::size_t at) -> std::optional<std::size_t> {
    const std::size_t end = skip_digits(text, at);
    if (end == at || !text.substr(end).starts_with(tail)) {
      return std::nullopt;
    }
    return end;
  };
}

PartEnd seconds_before(int decimals, std::string_view tail) {
  return [decimals, tail = std::string(tail)](std::string_view text,
                                              std::size_t at) -> std::optional<std::size_t> {
    const std::size_t point = skip_digits(text, at);
    if (point == at || !text.substr(point).starts_with('.')) {
      return std::nullopt;
    }
    const std::size_t end = skip_digits(text, point + 1);
    // The count of decimals must be exact: with two, 1.23s matches and 1.234s does not.
    if (end - (point + 1) != static_cast<std::size_t>(decimals) ||
        !text.substr(end).starts_with(tail)) {
      return std::nullopt;
    }
    return end;
  };
}

// Takes a run of number characters without checking the grammar. A null after the marker gives an
// empty run and is left unmasked.
PartEnd json_number() {
  return [](std::string_view text, std::size_t at) -> std::optional<std::size_t> {
    std::size_t end = at;
    while (end < text.size() &&
           (is_digit(text[end]) || std::string_view(".eE+-").contains(text[end]))) {
      ++end;
    }
    return end > at ? std::optional<std::size_t>(end) : std::nullopt;
  };
}

PartEnd line_column() {
  return [](std::string_view text, std::size_t at) -> std::optional<std::size_t> {
    const std::size_t colon = skip_digits(text, at);
    if (colon == at || !text.substr(colon).starts_with(':')) {
      return std::nullopt;
    }
    const std::size_t end = skip_digits(text, colon + 1);
    return end > colon + 1 ? std::optional<std::size_t>(end) : std::nullopt;
  };
}

// The end text itself stays in the output. An empty part is accepted, so time="" also becomes
// time="N".
PartEnd up_to(std::string_view end) {
  return [end = std::string(end)](std::string_view text,
                                  std::size_t at) -> std::optional<std::size_t> {
    const std::size_t found = text.find(end, at);
    return found != std::string_view::npos ? std::optional<std::size_t>(found) : std::nullopt;
  };
}

std::string normalise_durations(std::string_view text) {
  std::string s = apply_mask(text, {"finished in ", seconds_before(2, "s"), "N.NN"});
  s = apply_mask(s, {" <", seconds_before(3, "s>"), "N.NNN"});
  // Both spellings, so that the spacing the writer chose is kept.
  s = apply_mask(s, {"\"exec_time\": ", json_number(), "N"});
  // Values masked by the pass above are not touched again: a space follows their colon, and
  // json_number refuses it.
  return apply_mask(s, {"\"exec_time\":", json_number(), "N"});
}

std::string normalise_thread_ids(std::string_view text) {
  // The name may hold anything, so anchor on the part after it: "' (" digits ") panicked at".
  return apply_mask(text, {"' (", digits_before(") panicked at"), "TID"});
}

std::string normalise(std::string_view text) {
  return normalise_thread_ids(normalise_durations(text));
}

// The part ends at a colon followed by a line feed, so the colons within a position such as
// a.cpp:12:5 do not cut it short.
std::string mask_positions(std::string_view text, std::vector<std::string>* found) {
  return apply_mask(text, {"panicked at ", up_to(":\n"), "POS"}, found);
}

std::string normalise_junit_times(std::string_view xml) {
  return apply_mask(xml, {" time=\"", up_to("\""), "N"});
}

}  // namespace torvel::testing
