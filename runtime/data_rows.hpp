// Rows from run-time data: a function that returns a range of rows, called when the executable
// starts (before listing, so that every row's name is known to filters, shards and CTest), and
// one check per row:
//
//   std::vector<CaseRow> load_cases();   // rows with a `name` member, read from a file
//
//   TORVEL_DATA_ROWS(codec::decodes, load_cases) {
//     torvel::assert_eq(decode(row.input), row.expected);
//   }
//
// registers codec::decodes::{row name} for each row, at the macro's position, each listed,
// filtered, shuffled, timed and reported alone; the body sees its row as `row`. Registration
// options follow the function, as for TORVEL_CHECK. The rows' names must be unique, as every
// check's name is; a function that fails stops the executable before anything runs.
#pragma once

#include <cstddef>
#include <deque>
#include <ranges>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "runtime/check_context.hpp"
#include "runtime/registered_check.hpp"
#include "runtime/registry.hpp"

namespace torvel::detail {

template <auto kSource>
using RowOf = std::ranges::range_value_t<decltype(kSource())>;

// The rows of one registration, kept for the run. A row's check is one function for all rows,
// which finds its row by the name of the check it runs for.
template <auto kSource, class Body>
class DataRows {
 public:
  static void expand(const CheckDescriptor& base, std::vector<CheckDescriptor>& out) {
    State& state = kept();
    for (auto&& row : kSource()) {
      static_assert(
          requires { std::string_view(row.name); },
          "a row of run-time data needs a `name` member that is a text");
      state.rows.push_back(row);
    }
    for (std::size_t i = 0; i < state.rows.size(); ++i) {
      const std::string& name = state.names.emplace_back(std::string(base.name.view()) +
                                                         "::" + std::string(state.rows[i].name));
      state.index.emplace(name, i);
      CheckDescriptor d = base;
      d.name = name;
      d.function = &run;
      out.push_back(d);
    }
  }

 private:
  struct State {
    std::vector<RowOf<kSource>> rows;
    std::deque<std::string> names;  // stable, as the records refer to them
    std::unordered_map<std::string_view, std::size_t> index;
  };
  // Never destroyed: abandoned checks may still run while the process ends.
  static State& kept() {
    static State* const state = new State;
    return *state;
  }
  static void run() {
    const ContextHandle* check = current_check();
    const State& state = kept();
    const auto found = state.index.find((*check)->name());
    Body::run(state.rows[found->second]);
  }
};

}  // namespace torvel::detail

#define TORVEL_DATA_ROWS(...) \
  TORVEL_DETAIL_DATA_ROWS(TORVEL_DETAIL_CAT(torvel_check_, __COUNTER__), __VA_ARGS__)

#define TORVEL_DETAIL_DATA_ROWS(id, name, source, ...)                                            \
  namespace {                                                                                     \
  struct TORVEL_DETAIL_CAT(id, _body) {                                                           \
    static void run(const ::torvel::detail::RowOf<&source>& row);                                 \
  };                                                                                              \
  }                                                                                               \
  static constinit ::torvel::RegisteredRows TORVEL_DETAIL_CAT(id, _node){                         \
      ::torvel::detail::self_registered(                                                          \
          #name, nullptr, ::std::source_location::current(), sizeof("TORVEL_DATA_ROWS(") - 1,     \
          sizeof(", " #source "" __VA_OPT__(", " #__VA_ARGS__)) - 1 __VA_OPT__(, ) __VA_ARGS__),  \
      &::torvel::detail::DataRows<&source, TORVEL_DETAIL_CAT(id, _body)>::expand};                \
  static const ::torvel::LinkedRows TORVEL_DETAIL_CAT(id, _linked){TORVEL_DETAIL_CAT(id, _node)}; \
  void TORVEL_DETAIL_CAT(id, _body)::run(const ::torvel::detail::RowOf<&source>& row)
