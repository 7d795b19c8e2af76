#include "runner/report/sections.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "base/utf8.hpp"
#include "runner/report/text.hpp"
#include "runner/report/time_bounds.hpp"

namespace torvel {
namespace {

void append_count(std::string& piece, std::size_t n) {
  piece.append(std::to_string(n));
}

void append_counted(std::string& piece, std::size_t n, std::string_view word) {
  append_count(piece, n);
  piece.push_back(' ');
  piece.append(word);
  if (n != 1) {
    piece.push_back('s');
  }
}

std::string_view mode_word(const CheckDescriptor& check) {
  // An ignored check is never run, so what running it would expect is not worth showing.
  if (check.ignore) {
    return {};
  }
  if (check.should_panic.mode != ShouldPanic::Mode::No) {
    return "should panic";
  }
  if (check.compile_fail) {
    return "compile fail";
  }
  if (check.no_run) {
    return "compile";
  }
  return {};
}

}  // namespace

void append_run_start(std::string& piece, std::size_t count, std::optional<std::uint64_t> seed) {
  piece.append("\nrunning ");
  append_count(piece, count);
  piece.append(count == 1 ? " test" : " tests");
  if (seed) {
    // The seed is shown so that a shuffled order that exposed a fault can be replayed.
    piece.append(" (shuffle seed: ").append(std::to_string(*seed)).push_back(')');
  }
  piece.push_back('\n');
}

void append_check_prefix(std::string& piece, const CheckDescriptor& check, std::size_t name_width) {
  piece.append("test ").append(check.name);
  if (check.is_benchmark() && check.name.size() < name_width) {
    // Benchmark lines are aligned so their measurements line up in one column.
    piece.append(name_width - check.name.size(), ' ');
  }
  if (std::string_view mode = mode_word(check); !mode.empty()) {
    piece.append(" - ").append(mode);
  }
  piece.append(" ... ");
}

void append_timeout_line(std::string& piece, const CheckDescriptor& check) {
  static_assert(kRunningLongAfter == std::chrono::seconds(60), "the line names the bound");
  piece.append("test ").append(check.name).append(" has been running for over 60 seconds\n");
}

void append_bench_result(std::string& piece, const BenchSummary& bench) {
  auto whole = [](double ns) { return std::to_string(std::llround(ns < 0 ? 0 : ns)); };
  piece.append("measured ").append(whole(bench.median_ns)).append(" ns per iteration (spread ");
  piece.append(whole(bench.spread_ns)).append(" ns)");
  if (bench.mb_per_s > 0) {
    piece.append(", ").append(whole(bench.mb_per_s)).append(" MB/s");
  }
  piece.push_back('\n');
}

void append_section(std::string& piece, std::string_view title, const std::vector<Captured>& list) {
  // Captured output can be hundreds of megabytes: size the piece once and decode straight into
  // it, so that the report never holds more than one copy of it beside the run's own.
  std::size_t block_bytes = 0;
  for (const auto& [check, output] : list) {
    if (!output.empty()) {
      block_bytes +=
          output.size() + check->name.size() + std::string_view("---- \n stdout ----\n").size();
    }
  }
  piece.reserve(piece.size() + block_bytes + 2 * title.size() + 8 + list.size() * 64);

  piece.append("\n").append(title).append(":\n");
  if (block_bytes != 0) {
    piece.push_back('\n');
    for (const auto& [check, output] : list) {
      if (output.empty()) {
        continue;
      }
      piece.append("---- ").append(check->name).append(" stdout ----\n");
      append_utf8_lossy(piece, output);
      piece.push_back('\n');
    }
  }
  piece.append("\n").append(title).append(":\n");

  std::vector<std::string_view> names;
  names.reserve(list.size());
  for (const auto& entry : list) {
    names.push_back(entry.first->name);
  }
  // Byte order keeps the list stable across locales: a prefix first, upper case before lower.
  std::sort(names.begin(), names.end());
  for (std::string_view name : names) {
    piece.append("    ").append(name).push_back('\n');
  }
}

void append_summary(std::string& piece, const ConsoleOutput& out, const RunState& state) {
  piece.append("\ntest result: ");
  if (state.failed != 0) {
    out.append_styled(piece, "FAILED", Color::Red);
  } else {
    out.append_styled(piece, "ok", Color::Green);
  }
  piece.append(". ");
  append_count(piece, state.passed);
  piece.append(" passed; ");
  append_count(piece, state.failed);
  piece.append(" failed; ");
  append_count(piece, state.ignored);
  piece.append(" ignored; ");
  append_count(piece, state.measured);
  piece.append(" measured; ");
  append_count(piece, state.filtered_out);
  piece.append(" filtered out");
  if (state.run_duration) {
    piece.append("; finished in ");
    append_fixed_seconds(piece, *state.run_duration, 2);
  }
  piece.append("\n\n");
}

void append_listed(std::string& piece, const CheckDescriptor& check, std::string_view kind_word) {
  piece.append(check.name).append(": ").append(kind_word).push_back('\n');
}

void append_listing_footer(std::string& piece, const DiscoveryState& state) {
  if (state.tests + state.benchmarks > 0) {
    piece.push_back('\n');
  }
  append_counted(piece, state.tests, "test");
  piece.append(", ");
  append_counted(piece, state.benchmarks, "benchmark");
  piece.push_back('\n');
}

}  // namespace torvel
