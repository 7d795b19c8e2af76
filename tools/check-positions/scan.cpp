#include "tools/check-positions/scan.hpp"

#include <map>
#include <set>

#include "tools/check-positions/tokens.hpp"

namespace torvel::positions {
namespace {

using Kind = Token::Kind;
using Path = std::vector<std::string_view>;

std::string joined(const Path& path) {
  std::string out;
  for (std::string_view part : path) {
    if (!out.empty()) {
      out += "::";
    }
    out += part;
  }
  return out;
}

struct Definition {
  std::size_t line;
  std::size_t col;
  std::size_t end_col;
  std::size_t source = 0;
};

struct Registration {
  std::string_view key;  // the literal as written
  Path scope;            // the enclosing namespaces
  Path function;         // as written, without a leading "::"
  bool global = false;   // written with a leading "::"
  std::size_t line;
};

class Scanner {
 public:
  explicit Scanner(std::vector<Token> tokens) : t_(std::move(tokens)) {}

  void run() {
    for (i_ = 0; i_ < t_.size(); ++i_) {
      const Token& t = t_[i_];
      if (punct(i_, "{")) {
        scopes_.push_back({false, {}});
      } else if (punct(i_, "}")) {
        if (!scopes_.empty()) {
          scopes_.pop_back();
        }
      } else if (word(i_, "namespace")) {
        open_namespace();
      } else if (word(i_, "extern") && kind(i_ + 1, Kind::String) && punct(i_ + 2, "{")) {
        scopes_.push_back({true, {}});  // a linkage block is namespace scope too
        i_ += 2;
      } else if (word(i_, "void")) {
        definition(false);
      } else if (word(i_, "auto")) {
        definition(true);
      } else if (t.kind == Kind::Identifier && (t.text == "check" || t.text == "bench")) {
        plain_registration();
      } else if (word(i_, "rows")) {
        rows_registration();
      }
    }
  }

  [[nodiscard]] const std::map<std::string, Definition>& definitions() const { return defs_; }
  [[nodiscard]] const std::vector<Registration>& registrations() const { return regs_; }
  // A registration that can have no position at all, found while scanning.
  [[nodiscard]] const std::vector<ScanError>& errors() const { return errors_; }

 private:
  struct Scope {
    bool is_namespace;
    Path names;
  };

  [[nodiscard]] bool kind(std::size_t k, Kind want) const {
    return k < t_.size() && t_[k].kind == want;
  }
  [[nodiscard]] bool punct(std::size_t k, std::string_view text) const {
    return kind(k, Kind::Punct) && t_[k].text == text;
  }
  [[nodiscard]] bool word(std::size_t k, std::string_view text) const {
    return kind(k, Kind::Identifier) && t_[k].text == text;
  }

  [[nodiscard]] Path namespace_path() const {
    Path path;
    for (const Scope& s : scopes_) {
      path.insert(path.end(), s.names.begin(), s.names.end());
    }
    return path;
  }
  [[nodiscard]] bool at_namespace_scope() const {
    for (const Scope& s : scopes_) {
      if (!s.is_namespace) {
        return false;
      }
    }
    return true;
  }

  // namespace a::b {   namespace {   inline namespace v1 {   (an alias is left alone)
  void open_namespace() {
    Path names;
    std::size_t k = i_ + 1;
    while (kind(k, Kind::Identifier) || punct(k, "::")) {
      if (kind(k, Kind::Identifier) && t_[k].text != "inline") {
        names.push_back(t_[k].text);
      }
      ++k;
    }
    if (punct(k, "{")) {
      scopes_.push_back({true, std::move(names)});
      i_ = k;
    }
  }

  // void name(...) ... { or auto name(...) ... -> void { at namespace scope. Declarations
  // without a body are not definitions.
  void definition(bool trailing) {
    if (!at_namespace_scope() || !kind(i_ + 1, Kind::Identifier) || !punct(i_ + 2, "(")) {
      return;
    }
    std::size_t k = i_ + 2;
    for (int depth = 0; k < t_.size(); ++k) {
      if (punct(k, "(")) {
        ++depth;
      }
      if (punct(k, ")") && --depth == 0) {
        break;
      }
    }
    ++k;
    while (kind(k, Kind::Identifier)) {
      ++k;  // noexcept and the like
    }
    if (trailing) {
      if (!punct(k, "-") || !punct(k + 1, ">") || !word(k + 2, "void")) {
        return;
      }
      k += 3;
    }
    if (!punct(k, "{")) {
      return;
    }
    const Token& name = t_[i_ + 1];
    Path path = namespace_path();
    path.push_back(name.text);
    defs_.emplace(joined(path), Definition{name.line, name.col, name.col + name.text.size()});
  }

  // A qualified name at k: [::] a :: b :: c, then template arguments, skipped. Returns the
  // index after it, or 0 when there is none.
  std::size_t qualified(std::size_t k, Path& out, bool& global) const {
    global = punct(k, "::");
    if (global) {
      ++k;
    }
    if (!kind(k, Kind::Identifier)) {
      return 0;
    }
    out.push_back(t_[k++].text);
    while (punct(k, "::") && kind(k + 1, Kind::Identifier)) {
      out.push_back(t_[k + 1].text);
      k += 2;
    }
    if (punct(k, "<")) {
      for (int depth = 0; k < t_.size(); ++k) {
        if (punct(k, "<")) {
          ++depth;
        }
        if (punct(k, ">") && --depth == 0) {
          break;
        }
      }
      ++k;
    }
    return k;
  }

  // check("name", function) and bench("name", function), with an optional & before function.
  void plain_registration() {
    if (!punct(i_ + 1, "(") || !kind(i_ + 2, Kind::String) || !punct(i_ + 3, ",")) {
      return;
    }
    std::size_t k = i_ + 4;
    if (punct(k, "[")) {
      errors_.push_back({t_[i_].line, "check " + std::string(t_[i_ + 2].text) +
                                          " is registered as a lambda, which has no position: "
                                          "make it a named function, or write it as "
                                          "TORVEL_CHECK(name) { ... }"});
      return;
    }
    if (punct(k, "&")) {
      ++k;
    }
    Registration r{t_[i_ + 2].text, namespace_path(), {}, false, t_[i_].line};
    k = qualified(k, r.function, r.global);
    if (k != 0 && punct(k, ")")) {
      regs_.push_back(std::move(r));
    }
  }

  // rows<"base", table, function>()
  void rows_registration() {
    if (!punct(i_ + 1, "<") || !kind(i_ + 2, Kind::String) || !punct(i_ + 3, ",")) {
      return;
    }
    Path table;
    bool table_global = false;
    std::size_t k = qualified(i_ + 4, table, table_global);
    if (k == 0 || !punct(k, ",")) {
      return;
    }
    ++k;
    if (punct(k, "&")) {
      ++k;
    }
    Registration r{t_[i_ + 2].text, namespace_path(), {}, false, t_[i_].line};
    k = qualified(k, r.function, r.global);
    if (k != 0 && punct(k, ">")) {
      regs_.push_back(std::move(r));
    }
  }

  std::vector<Token> t_;
  std::size_t i_ = 0;
  std::vector<Scope> scopes_;
  std::map<std::string, Definition> defs_;
  std::vector<Registration> regs_;
  std::vector<ScanError> errors_;
};

using Definitions = std::map<std::string, Definition>;

// Where the function a registration names is defined, looked up from the registration's
// namespace outwards as the compiler looks it up, in the registering source first.
const Definition* resolve(const Registration& r, const Definitions& defs) {
  const std::size_t outermost = r.global ? 0 : r.scope.size();
  for (std::size_t k = outermost + 1; k-- > 0;) {
    Path path(r.scope.begin(), r.scope.begin() + static_cast<std::ptrdiff_t>(k));
    path.insert(path.end(), r.function.begin(), r.function.end());
    if (auto it = defs.find(joined(path)); it != defs.end()) {
      return &it->second;
    }
  }
  return nullptr;
}

}  // namespace

std::expected<std::vector<Position>, ScanError> scan_positions(
    std::string_view source, std::span<const std::string_view> others) {
  Scanner scanner(tokenize(source));
  scanner.run();
  if (!scanner.errors().empty()) {
    return std::unexpected(scanner.errors().front());
  }
  if (scanner.registrations().empty()) {
    return std::unexpected(ScanError{0, "no check registrations found"});
  }
  // The other sources' definitions, the first source that defines a name winning.
  std::vector<Definitions> elsewhere;
  for (std::size_t k = 0; k < others.size(); ++k) {
    Scanner other(tokenize(others[k]));
    other.run();
    Definitions defs = other.definitions();
    for (auto& [name, d] : defs) {
      d.source = k + 1;
    }
    elsewhere.push_back(std::move(defs));
  }
  std::vector<Position> out;
  std::set<std::string_view> keys;
  for (const Registration& r : scanner.registrations()) {
    if (!keys.insert(r.key).second) {
      return std::unexpected(
          ScanError{r.line, "check " + std::string(r.key) + " is registered more than once"});
    }
    const Definition* d = resolve(r, scanner.definitions());
    for (std::size_t k = 0; d == nullptr && k < elsewhere.size(); ++k) {
      d = resolve(r, elsewhere[k]);
    }
    if (d == nullptr) {
      return std::unexpected(
          ScanError{r.line, "check " + std::string(r.key) + " has no position: its function " +
                                joined(r.function) + " is not defined as `void " +
                                std::string(r.function.back()) + "(...) {` in this source" +
                                (others.empty() ? "" : " or the others given")});
    }
    out.push_back({std::string(r.key), d->line, d->col, d->end_col, d->source});
  }
  return out;
}

namespace {

std::string literal(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
    }
    out += c;
  }
  out += '"';
  return out;
}

}  // namespace

std::string render_positions(std::string_view file, const std::vector<Position>& positions,
                             std::span<const std::string_view> other_files) {
  std::vector<std::string> files = {literal(file)};
  for (std::string_view other : other_files) {
    files.push_back(literal(other));
  }
  std::string out = "// Generated by torvel-check-positions from " + std::string(file) +
                    "; do not edit.\n// Where the function of each check registered there is "
                    "defined, for its check_table.\n";
  out += "constexpr torvel::CheckPosition kCheckPositions[] = {\n";
  for (const Position& p : positions) {
    out += "    {" + p.key + ", " + files.at(p.source) + ", " + std::to_string(p.line) + ", " +
           std::to_string(p.col) + ", " + std::to_string(p.end_col) + "},\n";
  }
  out += "};\n";
  return out;
}

}  // namespace torvel::positions
