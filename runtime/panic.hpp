// Failure ("panic") of a thread: the report, the failure hook and the unwinding exception.
//
// panic() writes "\nthread '{name}' ({tid}) panicked at {file}:{line}:{col}:\n{message}\n" in one
// piece to the thread's capture buffer when it has one, else to standard error, then the
// backtrace or the once-per-process note (TORVEL_BACKTRACE), then throws PanicUnwind. A panic while
// the same thread's own failure is still unwinding cannot be unwound: the process aborts.
#pragma once

#include <any>
#include <cstddef>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>

#include "runtime/panic_payload.hpp"

namespace torvel {

// Thrown by panic(); caught by whoever runs the thread's body (the check worker, spawn()).
// Deliberately not derived from std::exception so that check code's catch clauses leave it alone.
class PanicUnwind {
 public:
  explicit PanicUnwind(std::shared_ptr<const PanicPayload> p);
  PanicUnwind(const PanicUnwind& other);
  PanicUnwind& operator=(const PanicUnwind& other);
  ~PanicUnwind();
  [[nodiscard]] const PanicPayload& payload() const { return *payload_; }
  [[nodiscard]] std::shared_ptr<const PanicPayload> share() const { return payload_; }

 private:
  std::shared_ptr<const PanicPayload> payload_;
  const int* owner_;  // the count of the thread that made this object
};

struct PanicInfo {
  const PanicPayload& payload;
  std::source_location location;
  bool can_unwind;  // false: the thread was already unwinding and the process will abort
};

// A hook that runs on the failing thread before the runtime's own report. It may read or replace
// the thread's capture (thread_capture()); with can_unwind false the report that follows goes to
// standard error whatever the capture. Returns the hook it replaces; null leaves only the report.
using PanicHook = void (*)(const PanicInfo&);
PanicHook set_panic_hook(PanicHook hook);

[[noreturn]] void panic(std::string message,
                        std::source_location where = std::source_location::current());

// A position that a registration records rather than a call: where a check's name stands.
struct SourcePosition {
  std::string_view file;
  std::size_t line = 0;
  std::size_t column = 0;
};
// Fails as panic() does, with the report showing `shown` as the failing step's position.
[[noreturn]] void panic_at(std::string message, SourcePosition shown,
                           std::source_location where = std::source_location::current());
[[noreturn]] void panic_payload(PanicPayload payload,
                                std::source_location where = std::source_location::current());

std::string demangled_type_name(const std::type_info& type);

// Fails with `value`: a text of any form (std::string, std::string_view, a C string or literal)
// is the message; any other value is carried as it is, and the report says it is not a text.
template <class T>
[[noreturn]] void panic_with(T value,
                             std::source_location where = std::source_location::current()) {
  if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    panic_payload(PanicPayload(std::string(std::string_view(value))), where);
  } else {
    std::string name = demangled_type_name(typeid(T));
    panic_payload(PanicPayload::other(std::move(value), std::move(name)), where);
  }
}

// The text the failure report shows for a payload that is not a text.
inline constexpr std::string_view kNonTextPayload = "(failure payload is not a text)";

}  // namespace torvel
