// A text that may be absent, in the space of one compact text: absent is the null pointer, which
// no present text has, so a registration record spends no flag and no padding on it.
#pragma once

#include <optional>
#include <string_view>

#include "runtime/compact_text.hpp"

namespace torvel {

class OptionalText {
 public:
  constexpr OptionalText() = default;
  constexpr OptionalText(std::nullopt_t) {}  // NOLINT(google-explicit-constructor)
  // NOLINTNEXTLINE(google-explicit-constructor): stands where a std::optional text stood
  constexpr OptionalText(std::string_view text)
      : text_(text.data() ? text : std::string_view("")) {}

  [[nodiscard]] constexpr bool has_value() const { return text_.data() != nullptr; }
  constexpr explicit operator bool() const { return has_value(); }
  // Only for a present text.
  constexpr std::string_view operator*() const { return text_; }
  [[nodiscard]] constexpr std::string_view value_or(std::string_view absent) const {
    return has_value() ? text_.view() : absent;
  }

 private:
  CompactText text_;
};

}  // namespace torvel
