/*
 * Both formatting helpers funnel into expectation_failed, which reports at once and raises a
 * counter on the check's context; fail_on_expectations later turns that counter into a panic.
 */
#include "runtime/expect.hpp"

#include "runtime/check_context.hpp"
#include "runtime/panic.hpp"

namespace torvel {
namespace detail {

void expectation_failed(std::string message, std::source_location where) {
  const ContextHandle* check = current_check();
  // The handle itself may be empty, so it is tested too before the count dereferences it.
  if (check == nullptr || !*check) {
    panic(std::move(message), where);
  }
  report_failure(message, where);
  (*check)->count_failed_expectation();
}

void expectation_compared(std::string_view op, const std::string& left, const std::string& right,
                          const std::string& message, std::source_location where) {
  expectation_failed(comparison_text("expectation", op, left, right, message), where);
}

void expectation_asserted_text(std::string_view expression, const std::string& message,
                               const ShownValues* values, std::source_location where) {
  expectation_failed(condition_text("expectation", expression, message, values), where);
}

}  // namespace detail

void fail_on_expectations(CheckContext& check, const CheckDescriptor& descriptor) {
  // Read once, so the test and the text agree even if another thread is still counting.
  const std::uint32_t failed = check.failed_expectations();
  if (failed == 0) [[likely]] {
    return;
  }
  // A count of 1 gives "1 expectation failed", 3 gives "3 expectations failed".
  std::string text =
      std::to_string(failed) + (failed == 1 ? " expectation" : " expectations") + " failed";
  // Without a source file there is no position to pass on.
  if (descriptor.source_file.empty()) {
    panic(std::move(text));
  }
  panic_at(std::move(text), {descriptor.source_file, descriptor.start_line, descriptor.start_col});
}

}  // namespace torvel
