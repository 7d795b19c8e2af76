// The result of every write of this project: nothing, or the error the system reported.
#pragma once

#include <expected>
#include <system_error>
#include <utility>

namespace torvel {

// A type of its own rather than an alias, so that every function returning it is one whose result
// cannot be dropped unseen: a write error that nobody reads would be a lost report.
struct [[nodiscard]] IoResult : std::expected<void, std::error_code> {
  using std::expected<void, std::error_code>::expected;
  // NOLINTNEXTLINE(google-explicit-constructor): results pass on as the plain form
  IoResult(std::expected<void, std::error_code> result)
      : std::expected<void, std::error_code>(std::move(result)) {}
};

}  // namespace torvel
