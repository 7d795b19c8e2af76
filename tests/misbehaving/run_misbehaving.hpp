// The misbehaving fixture as every test of this folder runs it: one check at a time, each named
// exactly, so that a check that ends the process ends only its own run.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tests/blackbox/blackbox.hpp"

namespace torvel::blackbox {

inline const std::string kMisbehaving = TORVEL_MISBEHAVING_PATH;

inline ProcessResult misbehaving(std::vector<std::string> args) {
  args.insert(args.begin(), {"--test-threads", "1", "--exact"});
  return run(kMisbehaving, std::move(args));
}

}  // namespace torvel::blackbox
