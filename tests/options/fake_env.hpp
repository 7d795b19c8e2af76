// An environment for the parser that holds fixed settings and remembers which ones were read,
// because when a setting is read is as much part of the behaviour as what it yields.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "runner/options/options.hpp"

namespace torvel::testing {

using Settings = std::map<std::string, std::string, std::less<>>;

class FakeEnv {
 public:
  explicit FakeEnv(Settings settings = {}) : settings_(std::move(settings)) {}

  [[nodiscard]] EnvLookup lookup() {
    return [this](std::string_view name) -> std::optional<std::string> {
      read_.emplace(name);
      const auto it = settings_.find(name);
      if (it == settings_.end()) {
        return std::nullopt;
      }
      return it->second;
    };
  }
  [[nodiscard]] const std::set<std::string, std::less<>>& read() const { return read_; }

 private:
  Settings settings_;
  std::set<std::string, std::less<>> read_;
};

// The gate setting, present: most gated cases need nothing else.
inline const Settings kGateOpen{{std::string(kEnvAllowUnstable), ""}};

}  // namespace torvel::testing
