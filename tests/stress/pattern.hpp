// What every check of the stress executable writes, shared by the executable that writes it and
// the tests that find each byte of it again in the runner's reports. Each load check's output is
// distinct (its name, a source tag and a counter on every line), so a byte lost, written twice or
// delivered to another check's capture shows up as a mismatch at a known offset.
#pragma once

#include <cstddef>
#include <source_location>
#include <string>
#include <string_view>

namespace stress {

// A load check's output, about 10 KB: a header naming the thread the check ran on, then lines
// of kLineBytes bytes. The check thread writes kOutLines lines through std::cout; then a child
// thread writes kMixedLines lines through std::cout while the check thread writes as many through
// std::cerr, so those two runs of lines interleave in any order, but each stays whole and in order.
inline constexpr std::size_t kLineBytes = 64;
inline constexpr std::size_t kOutLines = 64;
inline constexpr std::size_t kMixedLines = 48;

enum class Source : char { Out = 'o', Child = 'c', Err = 'e' };

// "load::check_00042".
[[nodiscard]] std::string load_name(std::size_t index);
// Every tenth check fails, after writing its lines.
[[nodiscard]] constexpr bool load_fails(std::size_t index) {
  return index % 10 == 9;
}
// "load::check_00042 runs on thread 'load::check_00042'\n", with the name the runtime reports.
[[nodiscard]] std::string load_header(std::size_t index, std::string_view thread);
[[nodiscard]] std::string load_line(std::size_t index, Source source, std::size_t counter);
[[nodiscard]] std::string load_failure_message(std::size_t index);
// Where a failing load check fails, so that the verifier knows the position in its report.
[[nodiscard]] std::source_location load_failure_site();

// The check that writes 256 MiB: kBigLines lines of kLineBytes bytes.
inline constexpr std::string_view kBigName = "big::writes_256_mib";
inline constexpr std::size_t kBigLines = (std::size_t{256} << 20) / kLineBytes;
[[nodiscard]] std::string big_line(std::size_t counter);

// The note of the first failure report of a process (no backtrace setting).
inline constexpr std::string_view kNote =
    "note: run with `TORVEL_BACKTRACE=1` environment variable to display a backtrace\n";

}  // namespace stress
