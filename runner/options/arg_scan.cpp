/*
 * Sorts the argument list into option occurrences and free arguments, without judging the values.
 * Scanner walks the list once with a shared cursor, next_, which already stands past the current
 * argument when long_option or cluster handles it, so take can consume the following argument as a
 * value. Both find the option in kOptions and store it through record. Repetition is checked after
 * the walk, so any error met on the way is reported ahead of it.
 */
#include "runner/options/arg_scan.hpp"

#include <optional>
#include <string_view>

#include "base/utf8.hpp"
#include "runner/options/one_line.hpp"

namespace torvel::options_detail {

namespace {

std::optional<Opt> find_short(char letter) {
  for (std::size_t i = 0; i < kOptionCount; ++i) {
    // Rows without a short form hold '\0', so without the first test a NUL letter would match the
    // first such row.
    if (kOptions[i].short_name != '\0' && kOptions[i].short_name == letter) {
      return static_cast<Opt>(i);
    }
  }
  return std::nullopt;
}

std::optional<Opt> find_long(std::string_view name) {
  // A one-byte long name is the short option of that letter: --h is -h.
  if (name.size() == 1) {
    return find_short(name.front());
  }
  for (std::size_t i = 0; i < kOptionCount; ++i) {
    // An argument such as --=x has an empty name, which must not match a row that has no long
    // form.
    if (!kOptions[i].long_name.empty() && kOptions[i].long_name == name) {
      return static_cast<Opt>(i);
    }
  }
  return std::nullopt;
}

std::string quoted_name(std::string_view name) {
  return "'" + one_line(name) + "'";
}

std::string unrecognized(std::string_view name) {
  return "Unrecognized option: " + quoted_name(name);
}

std::string missing_value(std::string_view name) {
  return "Argument to option " + quoted_name(name) + " missing";
}

class Scanner {
 public:
  explicit Scanner(std::span<const std::string> args) : args_(args) {}

  std::expected<ScannedArgs, std::string> run() {
    for (next_ = 1; next_ < args_.size();) {
      const std::string& arg = args_[next_++];
      if (arg == "--") {
        // After a bare -- the rest is free, even arguments that begin with a dash.
        for (; next_ < args_.size(); ++next_) {
          out_.free.push_back(args_[next_]);
        }
        break;
      }
      // A lone "-" and an empty argument count as free. The size test also guarantees that arg[1]
      // exists below.
      if (arg.size() < 2 || arg.front() != '-') {
        out_.free.push_back(arg);
        continue;
      }
      auto step = arg[1] == '-' ? long_option(std::string_view(arg).substr(2))
                                : cluster(std::string_view(arg).substr(1));
      if (!step) {
        return std::unexpected(std::move(step.error()));
      }
    }
    if (auto repeated = first_repeated()) {
      return std::unexpected(std::move(*repeated));
    }
    // Moving out_ away leaves the scanner spent, so run is good for one call per object.
    return std::move(out_);
  }

 private:
  std::expected<void, std::string> long_option(std::string_view body) {
    const auto eq = body.find('=');
    // Without '=' eq is npos and substr takes the whole body. Only the first '=' splits:
    // --skip=a=b gives the name skip and the value a=b, and --skip= gives an empty value rather
    // than a missing one.
    const std::string_view name = body.substr(0, eq);
    const auto opt = find_long(name);
    if (!opt) {
      return std::unexpected(unrecognized(name));
    }
    if (eq != std::string_view::npos) {
      if (row_of(*opt).arity == Arity::Flag) {
        return std::unexpected("Option " + quoted_name(name) + " does not take an argument");
      }
      record(*opt, std::string(body.substr(eq + 1)));
      return {};
    }
    return take(*opt, name);
  }

  std::expected<void, std::string> cluster(std::string_view letters) {
    while (!letters.empty()) {
      // A whole character, so that an unknown letter is named entirely in the error.
      const std::size_t length = decode_utf8(letters, 0).length;
      const std::string_view letter = letters.substr(0, length);
      letters.remove_prefix(length);
      const auto opt = length == 1 ? find_short(letter.front()) : std::nullopt;
      if (!opt) {
        return std::unexpected(unrecognized(letter));
      }
      if (row_of(*opt).arity == Arity::Flag) {
        record(*opt, {});
        // Flags can share a dash: -qh records Quiet, then Help.
        continue;
      }
      // A value option swallows the rest of the cluster: -Zunstable-options.
      if (!letters.empty()) {
        record(*opt, std::string(letters));
        return {};
      }
      // Nothing follows the letter in its cluster, so -qZ takes the next argument as the value of
      // Z.
      return take(*opt, letter);
    }
    return {};
  }

  // A flag, or a value option whose value is the next argument, whatever that looks like.
  std::expected<void, std::string> take(Opt opt, std::string_view typed) {
    if (row_of(opt).arity == Arity::Flag) {
      record(opt, {});
      return {};
    }
    if (next_ >= args_.size()) {
      return std::unexpected(missing_value(typed));
    }
    // The value is not examined: --skip --exact filters on the text "--exact" and leaves Exact
    // unset.
    record(opt, args_[next_++]);
    return {};
  }

  void record(Opt opt, std::string value) { out_.given[index(opt)].push_back(std::move(value)); }

  // Table order, so the message does not depend on where on the line the repetition stands.
  std::optional<std::string> first_repeated() const {
    for (std::size_t i = 0; i < kOptionCount; ++i) {
      const OptionRow& row = kOptions[i];
      if (row.arity == Arity::Repeatable || out_.given[i].size() < 2) {
        continue;
      }
      // An option without a long form is named by its letter, as 'Z'.
      const std::string name =
          row.long_name.empty() ? std::string(1, row.short_name) : std::string(row.long_name);
      return "Option '" + name + "' given more than once";
    }
    return std::nullopt;
  }

  std::span<const std::string> args_;
  std::size_t next_ = 1;
  ScannedArgs out_;
};

}  // namespace

std::expected<ScannedArgs, std::string> scan_arguments(std::span<const std::string> args) {
  return Scanner(args).run();
}

}  // namespace torvel::options_detail
