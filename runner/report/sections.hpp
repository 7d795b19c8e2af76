// The pieces that the pretty and terse writers share: the run start line, check prefixes, the
// sections and summary at run finish, and the listing lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runner/report/closing_sections.hpp"
#include "runner/report/console_output.hpp"
#include "runner/report/report.hpp"
#include "runtime/check.hpp"

namespace torvel {

void append_run_start(std::string& piece, std::size_t count, std::optional<std::uint64_t> seed);

// "test {} ... " or "test {} - {mode} ... "; benchmark names are filled to `name_width`.
void append_check_prefix(std::string& piece, const CheckDescriptor& check, std::size_t name_width);

void append_timeout_line(std::string& piece, const CheckDescriptor& check);

// The measurement of a Bench outcome, with its line feed.
void append_bench_result(std::string& piece, const BenchSummary& bench);

// A titled list of checks: their captured output in report order, then their names sorted.
void append_section(std::string& piece, std::string_view title, const std::vector<Captured>& list);

// "\ntest result: " through the closing empty line; the verdict word follows `failed`.
void append_summary(std::string& piece, const ConsoleOutput& out, const RunState& state);

void append_listed(std::string& piece, const CheckDescriptor& check, std::string_view kind_word);

// The count line after a listing, preceded by an empty line when anything was listed.
void append_listing_footer(std::string& piece, const DiscoveryState& state);

}  // namespace torvel
