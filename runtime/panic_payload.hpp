// What a failure carries. A leaf of the runtime, for those that hold failures without raising
// them (a check's context, a thread's join result).
#pragma once

#include <any>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace torvel {

// What a failure carries: a message text, or a value of any other type.
class PanicPayload {
 public:
  explicit PanicPayload(std::string text) : text_(std::move(text)) {}
  template <class T>
  static PanicPayload other(T value, std::string type_name) {
    PanicPayload p;
    p.value_ = std::move(value);
    p.type_name_ = std::move(type_name);
    return p;
  }
  [[nodiscard]] const std::string* text() const { return text_ ? &*text_ : nullptr; }
  // The type of a non-text payload, rendered for reports ("int").
  [[nodiscard]] std::string_view type_name() const { return type_name_; }
  [[nodiscard]] const std::any& value() const { return value_; }

 private:
  PanicPayload() = default;
  std::optional<std::string> text_;
  std::any value_;
  std::string type_name_;
};

}  // namespace torvel
