/*
 * Turns the command line and the environment settings into a RunOptions, or into the one reason
 * why there is none. parse_options scans the arguments, then build runs the steps in a fixed
 * order: help, the unstable gate, timing, shuffling, selection, output. A step hands back its
 * value or a ParseStop, and the first stop ends the parse, so the order of the calls decides which
 * of several mistakes is reported. The gate's answer is worked out once and passed to the later
 * steps that depend on it. Settings are read through the EnvLookup argument, and only process_env
 * touches the real environment.
 */
#include "runner/options/options.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "base/utf8.hpp"
#include "runner/options/arg_scan.hpp"
#include "runner/options/decimal.hpp"
#include "runner/options/one_line.hpp"
#include "runner/options/option_table.hpp"
#include "runner/options/usage.hpp"

namespace torvel {

namespace {

using options_detail::Opt;
using options_detail::parse_decimal;
using options_detail::ScannedArgs;

// The ways parsing ends early; success is not among them, so no step can stop with options.
using ParseStop = std::variant<ParseError, HelpShown, FatalSetting>;

// Either the step succeeded, or parsing ends here.
template <typename T>
using Step = std::expected<T, ParseStop>;

// Returns the variant rather than a bare ParseError, so that std::unexpected(error(...)) fits a
// Step of whatever value type.
ParseStop error(std::string message) {
  return ParseError{std::move(message)};
}

// `what` is the noun for the refused thing: gated("json", "format") starts with `the "json" format
// is only accepted when`.
std::string gated(std::string_view name, std::string_view what) {
  return "the \"" + std::string(name) + "\" " + std::string(what) +
         " is only accepted when -Z unstable-options is given (which needs " +
         std::string(kEnvAllowUnstable) + " set)";
}

// -Z opens the gate only with the gate setting present, whatever value it is given.
Step<bool> gate(const ScannedArgs& scan, const EnvLookup& env) {
  const std::string* value = scan.value(Opt::Unstable);
  // Without -Z the gate is just closed, which is no error by itself; an option that needs it
  // complains later.
  if (value == nullptr) {
    return false;
  }
  // Tested before the value of -Z, so a wrong value given without the setting is reported as the
  // missing setting.
  if (!env(kEnvAllowUnstable)) {
    return std::unexpected(error("the option `Z` is only accepted when " +
                                 std::string(kEnvAllowUnstable) + " is set"));
  }
  if (*value != "unstable-options") {
    return std::unexpected(error("Unrecognized option to `Z`"));
  }
  return true;
}

// A duration count saturates rather than wraps: a bound beyond the clock's range is no bound.
std::chrono::milliseconds to_millis(std::uint64_t count) {
  // The clamp happens while the count is still unsigned. Cast directly to a signed 64-bit count,
  // 18446744073709551615 would become -1, a bound that any duration exceeds.
  constexpr auto kMax = static_cast<std::uint64_t>(std::chrono::milliseconds::max().count());
  return std::chrono::milliseconds(
      static_cast<std::chrono::milliseconds::rep>(std::min(count, kMax)));
}

// An unset variable keeps `fallback`, but a malformed one stops the parse instead of quietly
// falling back. `500,2000` gives a warn bound of 500 ms and a critical bound of 2000 ms.
Step<TimeBounds> time_bounds(std::string_view name, TimeBounds fallback, const EnvLookup& env) {
  const auto value = env(name);
  if (!value) {
    return fallback;
  }
  const auto fatal = [](std::string message) {
    return std::unexpected(ParseStop(FatalSetting{std::move(message)}));
  };
  // Splits at the first comma only. With `1,2,3` the second part is `2,3`, which parse_decimal
  // refuses because of its comma, so extra numbers are not dropped unnoticed.
  const auto comma = value->find(',');
  if (comma == std::string::npos) {
    return fatal("Duration variable " + std::string(name) +
                 " expected to have 2 numbers separated by comma, but got " + *value);
  }
  std::uint64_t numbers[2];
  // Views into `value`, which stays alive and unchanged until the function returns.
  const std::string_view parts[2] = {std::string_view(*value).substr(0, comma),
                                     std::string_view(*value).substr(comma + 1)};
  for (int k = 0; k < 2; ++k) {
    const auto number = parse_decimal(parts[k]);
    if (!number) {
      return fatal("Duration value in variable " + std::string(name) +
                   " is expected to be a number, but got " + std::string(parts[k]));
    }
    numbers[k] = *number;
  }
  // Equal bounds pass, so `100,100` is valid. The raw counts are compared, before to_millis can
  // clamp both to the same maximum and hide a wrong order.
  if (numbers[0] > numbers[1]) {
    return fatal("Test execution warn time should be less or equal to the critical time");
  }
  return TimeBounds{to_millis(numbers[0]), to_millis(numbers[1])};
}

// Empty when neither time option was given; the time variables are then not read, and a malformed
// one goes unnoticed.
Step<std::optional<TimingOptions>> timing(const ScannedArgs& scan, const EnvLookup& env) {
  if (!scan.has(Opt::ReportTime) && !scan.has(Opt::EnsureTime)) {
    return std::nullopt;
  }
  TimingOptions t;
  t.ensure_time = scan.has(Opt::EnsureTime);
  // All three are read and checked, even though only some kinds of check may exist.
  auto unit = time_bounds(kEnvTimeUnit, t.unit, env);
  if (!unit) {
    return std::unexpected(std::move(unit.error()));
  }
  auto integration = time_bounds(kEnvTimeIntegration, t.integration, env);
  if (!integration) {
    return std::unexpected(std::move(integration.error()));
  }
  auto doc = time_bounds(kEnvTimeDoctest, t.doc, env);
  if (!doc) {
    return std::unexpected(std::move(doc.error()));
  }
  t.unit = *unit;
  t.integration = *integration;
  t.doc = *doc;
  return t;
}

// The option beats the environment setting, which is not even looked up when the option is
// present. A bad number is a ParseError when it came from the command line and a FatalSetting when
// it came from the environment.
Step<std::optional<std::uint64_t>> shuffle_seed(const ScannedArgs& scan, bool gate_open,
                                                const EnvLookup& env) {
  if (const std::string* given = scan.value(Opt::ShuffleSeed)) {
    if (!gate_open) {
      return std::unexpected(error(gated("shuffle-seed", "option")));
    }
    const auto seed = parse_decimal(*given);
    if (!seed) {
      return std::unexpected(error("argument for --shuffle-seed must be a number (error: " +
                                   std::string(seed.error()) + ")"));
    }
    return *seed;
  }
  // Behind a closed gate the setting is ignored rather than refused, so an exported seed, even a
  // malformed one, does not disturb an ordinary run.
  if (!gate_open) {
    return std::nullopt;
  }
  const auto setting = env(kEnvShuffleSeed);
  if (!setting) {
    return std::nullopt;
  }
  const auto seed = parse_decimal(*setting);
  if (!seed) {
    return std::unexpected(ParseStop(FatalSetting{std::string(kEnvShuffleSeed) + " is `" +
                                                  *setting + "`, should be a number."}));
  }
  return *seed;
}

// Empty means the option was not given, which leaves the choice to worker_count: its own setting
// first, then the available processors.
Step<std::optional<std::size_t>> test_threads(const ScannedArgs& scan) {
  const std::string* given = scan.value(Opt::TestThreads);
  if (given == nullptr) {
    return std::nullopt;
  }
  const auto count = parse_decimal(*given);
  // The second test matters only where size_t is narrower than 64 bits. There a count such as
  // 4294967297 would otherwise be cut down to 1 by the cast below.
  if (!count || *count > std::numeric_limits<std::size_t>::max()) {
    const std::string_view reason = count ? options_detail::kReasonTooLarge : count.error();
    return std::unexpected(error(
        "argument for --test-threads must be a number > 0 (error: " + std::string(reason) + ")"));
  }
  if (*count == 0) {
    return std::unexpected(error("argument for --test-threads must not be 0"));
  }
  return static_cast<std::size_t>(*count);
}

// The refused value is echoed through one_line, so a line break inside it cannot split the error
// message.
Step<ColorChoice> color(const ScannedArgs& scan) {
  const std::string* given = scan.value(Opt::Color);
  if (given == nullptr || *given == "auto") {
    return ColorChoice::Auto;
  }
  if (*given == "always") {
    return ColorChoice::Always;
  }
  if (*given == "never") {
    return ColorChoice::Never;
  }
  return std::unexpected(error("argument for --color must be auto, always, or never (was " +
                               options_detail::one_line(*given) + ")"));
}

Step<ReportFormat> format(const ScannedArgs& scan, bool gate_open) {
  const std::string* given = scan.value(Opt::Format);
  if (given == nullptr) {
    // --quiet counts only when --format is absent: `--quiet --format=pretty` gives Pretty.
    return scan.has(Opt::Quiet) ? ReportFormat::Terse : ReportFormat::Pretty;
  }
  if (*given == "pretty") {
    return ReportFormat::Pretty;
  }
  if (*given == "terse") {
    return ReportFormat::Terse;
  }
  if (*given == "json" || *given == "junit") {
    if (!gate_open) {
      return std::unexpected(error(gated(*given, "format")));
    }
    return *given == "json" ? ReportFormat::Json : ReportFormat::Junit;
  }
  return std::unexpected(error("argument for --format must be pretty, terse, json or junit (was " +
                               options_detail::one_line(*given) + ")"));
}

// "0" is the one value that leaves a switch setting off; anything else, even empty, turns it on.
bool switch_setting(std::string_view name, const EnvLookup& env) {
  const auto value = env(name);
  return value && *value != "0";
}

// The gate, and the flags that only an open gate admits.
Step<bool> open_gate(const ScannedArgs& scan, const EnvLookup& env) {
  auto gate_open = gate(scan, env);
  if (!gate_open) {
    return std::unexpected(std::move(gate_open.error()));
  }
  struct GatedFlag {
    Opt opt;
    std::string_view name;
  };
  // The order here is the order of complaint. With a closed gate, `--ensure-time --fail-fast` is
  // refused for fail-fast, although it was typed second.
  constexpr GatedFlag kGatedFlags[] = {
      {Opt::ForceRunInProcess, "force-run-in-process"},
      {Opt::ExcludeShouldPanic, "exclude-should-panic"},
      {Opt::FailFast, "fail-fast"},
      {Opt::ReportTime, "report-time"},
      {Opt::EnsureTime, "ensure-time"},
  };
  for (const auto& flag : kGatedFlags) {
    if (!*gate_open && scan.has(flag.opt)) {
      return std::unexpected(error(gated(flag.name, "flag")));
    }
  }
  return *gate_open;
}

Step<void> set_shuffle(RunOptions& o, const ScannedArgs& scan, bool gate_open,
                       const EnvLookup& env) {
  if (scan.has(Opt::Shuffle)) {
    if (!gate_open) {
      return std::unexpected(error(gated("shuffle", "flag")));
    }
    o.shuffle = true;
  } else if (gate_open) {
    // Read only when --shuffle is absent, so a setting of `0` cannot undo the flag. With a closed
    // gate the setting is not consulted and shuffle stays false.
    o.shuffle = switch_setting(kEnvShuffle, env);
  }
  auto seed = shuffle_seed(scan, gate_open, env);
  if (!seed) {
    return std::unexpected(std::move(seed.error()));
  }
  // A seed does not turn shuffling on here: `--shuffle-seed 7` alone stores 7 and leaves `shuffle`
  // as decided above.
  o.shuffle_seed = *seed;
  return {};
}

// Which checks run, and how.
Step<void> set_selection(RunOptions& o, const ScannedArgs& scan) {
  // These flags are copied without asking about the gate, because open_gate has already ended the
  // parse if a gated one came without it.
  o.force_run_in_process = scan.has(Opt::ForceRunInProcess);
  o.exclude_should_panic = scan.has(Opt::ExcludeShouldPanic);
  o.fail_fast = scan.has(Opt::FailFast);
  o.exact = scan.has(Opt::Exact);
  o.list = scan.has(Opt::List);
  o.run_benchmarks = scan.has(Opt::Bench);
  // --bench alone turns the plain checks off; --bench with --test keeps both kinds, and with
  // neither option only the checks run.
  o.run_checks = !scan.has(Opt::Bench) || scan.has(Opt::Test);
  o.skip = scan.given[options_detail::index(Opt::Skip)];
  if (const std::string* path = scan.value(Opt::Logfile)) {
    o.log_file = *path;
  }
  // Must come before the two assignments below, where Only would otherwise silently replace
  // Include. With neither flag the default, Exclude, remains.
  if (scan.has(Opt::IncludeIgnored) && scan.has(Opt::Ignored)) {
    return std::unexpected(
        error("the options --include-ignored and --ignored are mutually exclusive"));
  }
  if (scan.has(Opt::IncludeIgnored)) {
    o.ignored_mode = IgnoredMode::Include;
  }
  if (scan.has(Opt::Ignored)) {
    o.ignored_mode = IgnoredMode::Only;
  }
  o.filters = scan.free;
  return {};
}

// Capture, threads, colour and format: how the run shows itself.
Step<void> set_output(RunOptions& o, const ScannedArgs& scan, bool gate_open,
                      const EnvLookup& env) {
  // Either spelling or the setting is enough, and none of them needs the gate. No option turns
  // capture back on once the setting has disabled it.
  o.no_capture =
      scan.has(Opt::NoCapture) || scan.has(Opt::NoCaptureOld) || switch_setting(kEnvNoCapture, env);
  auto threads = test_threads(scan);
  if (!threads) {
    return std::unexpected(std::move(threads.error()));
  }
  o.test_threads = *threads;
  auto chosen_color = color(scan);
  if (!chosen_color) {
    return std::unexpected(std::move(chosen_color.error()));
  }
  o.color = *chosen_color;
  // A typed `--color auto` ends up here just like an absent option, so NO_COLOR applies to both,
  // while `always` is left alone. An empty NO_COLOR changes nothing.
  if (o.color == ColorChoice::Auto) {
    const auto no_color = env(kEnvNoColor);
    if (no_color && !no_color->empty()) o.color = ColorChoice::Never;
  }
  auto chosen_format = format(scan, gate_open);
  if (!chosen_format) {
    return std::unexpected(std::move(chosen_format.error()));
  }
  o.format = *chosen_format;
  o.output_flags.display_output = scan.has(Opt::ShowOutput);
  o.output_flags.abort_on_panic = false;
  return {};
}

// Each step in the order in which its errors take precedence.
Step<RunOptions> build(const ScannedArgs& scan, std::span<const std::string> args,
                       const EnvLookup& env) {
  // Help wins over every other problem with the values, so a user can always read the usage.
  if (scan.has(Opt::Help)) {
    // Errors from the scan still come before help, since parse_options returns on them without
    // calling build.
    return std::unexpected(ParseStop(HelpShown{usage_text(args)}));
  }
  const Step<bool> gate_open = open_gate(scan, env);
  if (!gate_open) {
    return std::unexpected(gate_open.error());
  }
  RunOptions o;
  // Has to follow open_gate: timing does not check the gate itself and relies on --report-time and
  // --ensure-time having been refused when it is closed.
  auto timed = timing(scan, env);
  if (!timed) {
    return std::unexpected(std::move(timed.error()));
  }
  o.timing = *timed;
  if (Step<void> shuffled = set_shuffle(o, scan, *gate_open, env); !shuffled) {
    return std::unexpected(std::move(shuffled.error()));
  }
  if (Step<void> selected = set_selection(o, scan); !selected) {
    return std::unexpected(std::move(selected.error()));
  }
  if (Step<void> shown = set_output(o, scan, *gate_open, env); !shown) {
    return std::unexpected(std::move(shown.error()));
  }
  return o;
}

}  // namespace

EnvLookup process_env() {
  return [](std::string_view name) -> std::optional<std::string> {
    // getenv needs a terminated string, which a string_view does not promise, hence the temporary
    // copy of the name. The value is copied too before it is returned, since later changes to the
    // environment may invalidate getenv's pointer.
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr || !is_utf8(value)) {
      return std::nullopt;
    }
    return std::string(value);
  };
}

ParseResult parse_options(std::span<const std::string> args, const EnvLookup& env) {
  auto scan = options_detail::scan_arguments(args);
  if (!scan) {
    return ParseError{std::move(scan.error())};
  }
  auto built = build(*scan, args, env);
  if (!built) {
    // ParseStop and ParseResult are distinct variants with no conversion that unpacks one into the
    // other, so the held alternative is taken out and wrapped again. A new kind of stop must
    // therefore be added to both.
    return std::visit([](auto stop) { return ParseResult(std::move(stop)); },
                      std::move(built.error()));
  }
  return std::move(*built);
}

}  // namespace torvel
