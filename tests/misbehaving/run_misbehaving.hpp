// The misbehaving fixture as every test of this folder runs it: one check at a time, each named
// exactly, so that a check that ends the process ends only its own run.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/blackbox/blackbox.hpp"

namespace torvel::blackbox {

inline const std::string kMisbehaving = TORVEL_MISBEHAVING_PATH;

// The thread id in the last words of a dying check, which vary between runs.
inline std::string mask_last_words(const std::string& text) {
  constexpr std::string_view kHead = "' (";
  constexpr std::string_view kTail = ") of ";
  const std::string in = normalise(text);
  std::string out;
  std::size_t from = 0;
  for (std::size_t at = in.find(kHead); at != std::string::npos; at = in.find(kHead, at + 1)) {
    std::size_t end = at + kHead.size();
    while (end < in.size() && in[end] >= '0' && in[end] <= '9') {
      ++end;
    }
    if (end == at + kHead.size() || in.compare(end, kTail.size(), kTail) != 0) {
      continue;
    }
    out.append(in, from, at - from);
    out += "' (TID";
    from = end;
  }
  out.append(in, from);
  return out;
}

// The deliberate crashes die by a signal that the sanitizers' own handlers take first.
inline bool sanitized() {
#ifdef TORVEL_SANITIZED_BUILD
  return true;
#else
  return false;
#endif
}

inline ProcessResult misbehaving(std::vector<std::string> args) {
  args.insert(args.begin(), {"--test-threads", "1", "--exact"});
  return run(kMisbehaving, std::move(args));
}

}  // namespace torvel::blackbox
