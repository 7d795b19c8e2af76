// Checks that register themselves, in any source of the executable or of a library linked into
// it, with no table and no generator step:
//
//   TORVEL_CHECK(codec::varint::round_trips) { torvel::assert_eq(decode(encode(300)), 300); }
//   TORVEL_CHECK(board::answers, torvel::ignored("needs a Vardenix board")) { ... }
//   TORVEL_CHECK(codec::rejects_type_12, torvel::expect_panic("unknown")) { ... }
//   TORVEL_CHECK(slow::round_trip, torvel::of_kind(torvel::CheckKind::Integration)) { ... }
//   TORVEL_CHECK(cli::gives_up, torvel::expect_exit(3, "cannot place")) { ... }
//
// The name is written as a qualified C++ name and registered as written. The position is the
// macro's own: its line, and the columns of the name as it stands right after
// `TORVEL_CHECK(`. torvel::run_main lists and runs these checks after those of a table it is
// given, in the order of runtime/registry.hpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <source_location>
#include <string_view>

#include "runtime/check.hpp"
#include "runtime/registry.hpp"

namespace torvel {

// A registration option of TORVEL_CHECK: the same marks as a table row's, given as arguments.
class CheckOption {
 public:
  enum class What : std::uint8_t { Ignore, Panic, Kind, Exit, Signal };

  constexpr CheckOption(What what, bool has_text, std::string_view text, CheckKind kind,
                        int code = 0)
      : what_(what), has_text_(has_text), text_(text), kind_(kind), code_(code) {}

  [[nodiscard]] constexpr CheckDescriptor applied_to(const CheckDescriptor& d) const {
    switch (what_) {
      case What::Ignore:
        return has_text_ ? d.ignored(text_) : d.ignored();
      case What::Panic:
        return has_text_ ? d.expect_panic(text_) : d.expect_panic();
      case What::Exit:
        return d.expect_exit(static_cast<std::uint8_t>(code_), text_);
      case What::Signal:
        return d.expect_signal(code_, text_);
      case What::Kind:
        break;
    }
    return d.of_kind(kind_);
  }

 private:
  What what_;
  bool has_text_;
  std::string_view text_;
  CheckKind kind_;
  int code_;
};

// Skipped unless ignored checks are asked for.
constexpr CheckOption ignored() {
  return {CheckOption::What::Ignore, false, {}, CheckKind::Unit};
}
constexpr CheckOption ignored(std::string_view reason) {
  return {CheckOption::What::Ignore, true, reason, CheckKind::Unit};
}
// Passes only when the check fails (with a message that contains `text`).
constexpr CheckOption expect_panic() {
  return {CheckOption::What::Panic, false, {}, CheckKind::Unit};
}
constexpr CheckOption expect_panic(std::string_view text) {
  return {CheckOption::What::Panic, true, text, CheckKind::Unit};
}
// Passes only when the check ends its process with exit status `status` (or dies by signal
// `number`), having written `text` to standard error when it is given.
constexpr CheckOption expect_exit(std::uint8_t status, std::string_view text = {}) {
  return {CheckOption::What::Exit, true, text, CheckKind::Unit, status};
}
constexpr CheckOption expect_signal(int number, std::string_view text = {}) {
  return {CheckOption::What::Signal, true, text, CheckKind::Unit, number};
}
// Takes the time limits of another kind of check.
constexpr CheckOption of_kind(CheckKind kind) {
  return {CheckOption::What::Kind, false, {}, kind};
}

namespace detail {

// Never defined and not constexpr: a name that is not a qualified C++ name stops the compilation
// here.
void check_name_must_be_a_qualified_name();

consteval void require_qualified_name(std::string_view name) {
  bool fine = !name.empty();
  for (const char c : name) {
    const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '_' || c == ':';
    fine = fine && word;
  }
  if (!fine) {
    check_name_must_be_a_qualified_name();
  }
}

// The record of one self-registered check. g++ gives the macro's site as the column of the
// macro's own name, clang as that of its closing parenthesis: the name follows the first
// `before` bytes of the macro, or ends `after` bytes before its end.
template <class... Options>
consteval CheckDescriptor self_registered(std::string_view name, CheckFn fn,
                                          std::source_location site, std::size_t before,
                                          [[maybe_unused]] std::size_t after,
                                          const Options&... options) {
  require_qualified_name(name);
  std::size_t col = site.column() + before;
#ifdef __clang__
  const std::size_t end = site.column() > after ? site.column() - after : name.size() + 1;
  col = end > name.size() ? end - name.size() : 1;
#endif
  CheckDescriptor d = check(name, fn).at(site.file_name(), site.line(), col, col + name.size());
  ((d = options.applied_to(d)), ...);
  return d;
}

}  // namespace detail
}  // namespace torvel

#define TORVEL_DETAIL_CAT2(a, b) a##b
#define TORVEL_DETAIL_CAT(a, b) TORVEL_DETAIL_CAT2(a, b)

// Defines and registers a check: TORVEL_CHECK(name[, options...]) { body }, at namespace scope.
#define TORVEL_CHECK(...) \
  TORVEL_DETAIL_CHECK(TORVEL_DETAIL_CAT(torvel_check_, __COUNTER__), __VA_ARGS__)

#define TORVEL_DETAIL_CHECK(id, name, ...)                                                         \
  static void id();                                                                                \
  static constinit ::torvel::RegisteredCheck TORVEL_DETAIL_CAT(                                    \
      id, _node){::torvel::detail::self_registered(                                                \
      #name, &id, ::std::source_location::current(), sizeof("TORVEL_CHECK(") - 1,                  \
      sizeof("" __VA_OPT__(", " #__VA_ARGS__)) - 1 __VA_OPT__(, ) __VA_ARGS__)};                   \
  static const ::torvel::LinkedCheck TORVEL_DETAIL_CAT(id, _linked){TORVEL_DETAIL_CAT(id, _node)}; \
  static void id()

// A check with a fixture: TORVEL_CHECK_F(Fixture, name[, options...]) { body }. A fresh Fixture
// is made before the body and destroyed after it, on the check's thread, and the body sees its
// public and protected members. A failure in its constructor fails the check with that report;
// so does one in a destructor declared noexcept(false) (any other would end the process).
#define TORVEL_CHECK_F(fixture, ...)                                                      \
  TORVEL_DETAIL_CHECK_F(TORVEL_DETAIL_CAT(torvel_check_, __COUNTER__), fixture, #fixture, \
                        __VA_ARGS__)

#define TORVEL_DETAIL_CHECK_F(id, fixture, fixture_text, name, ...)                                \
  namespace {                                                                                      \
  struct TORVEL_DETAIL_CAT(id, _body) : fixture {                                                  \
    void run();                                                                                    \
  };                                                                                               \
  }                                                                                                \
  static void id() {                                                                               \
    TORVEL_DETAIL_CAT(id, _body) made;                                                             \
    made.run();                                                                                    \
  }                                                                                                \
  static constinit ::torvel::RegisteredCheck TORVEL_DETAIL_CAT(                                    \
      id, _node){::torvel::detail::self_registered(                                                \
      #name, &id, ::std::source_location::current(),                                               \
      sizeof("TORVEL_CHECK_F(" fixture_text ", ") - 1,                                             \
      sizeof("" __VA_OPT__(", " #__VA_ARGS__)) - 1 __VA_OPT__(, ) __VA_ARGS__)};                   \
  static const ::torvel::LinkedCheck TORVEL_DETAIL_CAT(id, _linked){TORVEL_DETAIL_CAT(id, _node)}; \
  void TORVEL_DETAIL_CAT(id, _body)::run()
