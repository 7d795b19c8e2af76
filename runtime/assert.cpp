/*
 * Builds the text of a failed assertion from values already rendered as strings, and panics with
 * it at the position the caller passed in; the two text builders only return a string, so other
 * kinds of failure can use them too.
 */
#include "runtime/assert.hpp"

namespace torvel::detail {

std::string comparison_text(std::string_view kind, std::string_view op, const std::string& left,
                            const std::string& right, const std::string& message) {
  std::string text(kind);
  text += " `left ";
  text += op;
  text += " right` failed";
  // An empty message counts as none, so message parts that render to nothing leave no dangling ":
  // ".
  if (!message.empty()) {
    text += ": ";
    text += message;
  }
  // The uneven indents line up the colons of `left:` and `right:`.
  text += "\n  left: ";
  text += left;
  text += "\n right: ";
  text += right;
  return text;
}

std::string condition_text(std::string_view kind, std::string_view expression,
                           const std::string& message, const ShownValues* values) {
  std::string text(kind);
  text += " failed: ";
  text += expression;
  if (!message.empty()) {
    text += ": ";
    text += message;
  }
  // Null when there are no two values to show; the text then ends after the expression or message.
  if (values != nullptr) {
    text += "\n  left: ";
    text += values->left;
    text += "\n right: ";
    text += values->right;
  }
  return text;
}

void comparison_failed(std::string_view op, const std::string& left, const std::string& right,
                       const std::string& message, std::source_location where) {
  panic(comparison_text("assertion", op, left, right, message), where);
}

void assertion_failed(std::string_view expression, const std::string& message,
                      const ShownValues* values, std::source_location where) {
  panic(condition_text("assertion", expression, message, values), where);
}

}  // namespace torvel::detail
