// The misbehaving fixture as every test of this folder runs it: one check at a time, each named
// exactly, so that a check that ends the process ends only its own run.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/blackbox/blackbox.hpp"
#include "tests/support/mask.hpp"

namespace torvel::blackbox {

inline const std::string kMisbehaving = TORVEL_MISBEHAVING_PATH;

// The thread id in the last words of a dying check, which vary between runs.
inline std::string mask_last_words(const std::string& text) {
  return testing::apply_mask(normalise(text), {"' (", testing::digits_before(") of "), "TID"});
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
