// Arbitrary argument lists and settings through the option parser and the worker count.
//
// Input layout: byte 0 says which of the eight settings are present (bit i for kSettings[i]);
// byte 1 bit 0 says the program path is taken from the input instead of being supplied. The
// rest is split at NUL bytes: first one value per present setting, in table order, then the
// arguments.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "runner/options/options.hpp"
#include "runner/options/usage.hpp"
#include "runner/options/worker_count.hpp"

namespace {

using namespace torvel;

constexpr std::string_view kSettings[] = {
    kEnvTestThreads, kEnvNoCapture,       kEnvShuffle,     kEnvShuffleSeed,
    kEnvTimeUnit,    kEnvTimeIntegration, kEnvTimeDoctest, kEnvAllowUnstable,
};

struct Decoded {
  std::map<std::string, std::string, std::less<>> settings;
  std::vector<std::string> args;
};

Decoded decode(const std::uint8_t* data, std::size_t size) {
  Decoded d;
  const std::uint8_t mask = size > 0 ? data[0] : 0;
  const bool own_program_path = size > 1 && (data[1] & 1) != 0;
  std::vector<std::string> fields;
  if (size > 2) {
    std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);
    for (;;) {
      const auto nul = rest.find('\0');
      fields.emplace_back(rest.substr(0, nul));
      if (nul == std::string_view::npos) {
        break;
      }
      rest.remove_prefix(nul + 1);
    }
  }
  std::size_t next = 0;
  for (std::size_t i = 0; i < std::size(kSettings); ++i) {
    if ((mask & (1u << i)) == 0) {
      continue;
    }
    d.settings.emplace(kSettings[i], next < fields.size() ? fields[next++] : std::string());
  }
  if (!own_program_path) {
    d.args.emplace_back("selfcheck");
  }
  d.args.insert(d.args.end(), fields.begin() + static_cast<std::ptrdiff_t>(next), fields.end());
  return d;
}

void require(bool condition) {
  if (!condition) {
    std::abort();
  }
}

bool one_line(const std::string& text) {
  return text.find('\n') == std::string::npos && text.find('\r') == std::string::npos;
}

// Help can only have been asked for by an option argument that spells an h. (A "--" does not
// settle it: it may be the value of the option before it.)
bool could_ask_for_help(const std::vector<std::string>& args) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i].size() > 1 && args[i][0] == '-' && args[i].find('h') != std::string::npos) {
      return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Decoded input = decode(data, size);
  const auto has = [&](std::string_view name) { return input.settings.contains(name); };
  const EnvLookup env = [&](std::string_view name) -> std::optional<std::string> {
    const auto it = input.settings.find(name);
    if (it == input.settings.end()) {
      return std::nullopt;
    }
    return it->second;
  };

  const ParseResult result = parse_options(input.args, env);
  // The parser is pure: the same input gives the same answer.
  const ParseResult again = parse_options(input.args, env);
  require(result.index() == again.index());

  if (const auto* error = std::get_if<ParseError>(&result)) {
    require(!error->message.empty() && one_line(error->message));
    require(error->message == std::get<ParseError>(again).message);
  } else if (const auto* help = std::get_if<HelpShown>(&result)) {
    require(could_ask_for_help(input.args));
    require(help->usage == usage_text(input.args));
  } else if (const auto* fatal = std::get_if<FatalSetting>(&result)) {
    require(!fatal->message.empty());
    require(has(kEnvShuffleSeed) || has(kEnvTimeUnit) || has(kEnvTimeIntegration) ||
            has(kEnvTimeDoctest));
  } else {
    const auto& options = std::get<RunOptions>(result);
    require(options == std::get<RunOptions>(again));
    const bool gated = options.fail_fast || options.shuffle || options.shuffle_seed ||
                       options.timing || options.force_run_in_process ||
                       options.exclude_should_panic || options.format == ReportFormat::Json ||
                       options.format == ReportFormat::Junit;
    require(!gated || has(kEnvAllowUnstable));
    require(!options.test_threads || *options.test_threads > 0);
    require(options.run_checks || options.run_benchmarks);
    if (options.timing) {
      for (const auto& b :
           {options.timing->unit, options.timing->integration, options.timing->doc}) {
        require(b.warn.count() >= 0 && b.warn <= b.critical);
      }
    }
    const auto workers = worker_count(options, env);
    if (const auto* count = std::get_if<std::size_t>(&workers)) {
      require(*count > 0);
    } else {
      require(!options.test_threads && has(kEnvTestThreads));
    }
  }
  return 0;
}
