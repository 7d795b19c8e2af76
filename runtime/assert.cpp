#include "runtime/assert.hpp"

#include "runtime/range_assert.hpp"

namespace torvel::detail {

void comparison_failed(std::string_view op, const std::string& left, const std::string& right,
                       const std::string& message, std::source_location where) {
  std::string text = "assertion `left ";
  text += op;
  text += " right` failed";
  if (!message.empty()) {
    text += ": ";
    text += message;
  }
  text += "\n  left: ";
  text += left;
  text += "\n right: ";
  text += right;
  panic(std::move(text), where);
}

void assertion_failed(std::string_view expression, const std::string& message,
                      const ShownValues* values, std::source_location where) {
  std::string text = "assertion failed: ";
  text += expression;
  if (!message.empty()) {
    text += ": ";
    text += message;
  }
  if (values != nullptr) {
    text += "\n  left: ";
    text += values->left;
    text += "\n right: ";
    text += values->right;
  }
  panic(std::move(text), where);
}

void range_assertion_failed(std::string text, std::source_location where) {
  panic(std::move(text), where);
}

}  // namespace torvel::detail
