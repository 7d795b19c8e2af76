/*
 * Checks that append_error_name() writes an error code as a kind and a number, "os error" for
 * errno values under both the system and the generic category.
 */
#include "base/os_error.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <future>
#include <string>

namespace torvel {
namespace {

TEST(ErrorName, NamesSystemErrorsByNumberWhicheverCategoryCarriesThem) {
  const struct {
    std::error_code code;
    std::string name;
  } cases[] = {
      {std::error_code(EPIPE, std::system_category()), "os error 32"},
      {std::error_code(EAGAIN, std::generic_category()), "os error 11"},
      {std::make_error_code(std::future_errc::no_state),
       "future error " + std::to_string(static_cast<int>(std::future_errc::no_state))},
  };
  for (const auto& c : cases) {
    // Text already in the string has to survive, because the name is appended.
    std::string out = "[";
    append_error_name(out, c.code);
    EXPECT_EQ(out, "[" + c.name) << c.code.message();
  }
}

}  // namespace
}  // namespace torvel
