// Skipping a check from inside it, when only the check can tell ("no board attached"):
//
//   TORVEL_CHECK(board::answers) {
//     if (!board_attached()) torvel::skip("no board attached");
//     ...
//   }
//
// The check ends there and is reported exactly as one registered ignored with that reason (the
// runner carries the reason in the outcome): the same result line, JSON event and JUnit element,
// counted as ignored, its output dropped. Called on the check's own thread (a thread it started
// has no check to end).
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace torvel {

// Thrown by skip(); caught by the check's runner. Not derived from std::exception, so that a
// check's own catch clauses leave it alone.
class SkipUnwind {
 public:
  explicit SkipUnwind(std::string_view reason)
      : reason_(std::make_shared<const std::string>(reason)) {}
  [[nodiscard]] std::shared_ptr<const std::string> reason() const { return reason_; }

 private:
  std::shared_ptr<const std::string> reason_;
};

[[noreturn]] void skip(std::string_view reason);

}  // namespace torvel
