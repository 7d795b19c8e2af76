// The one rendering of an I/O error that the runner's "error: " lines use.
#pragma once

#include <string>
#include <system_error>

namespace torvel {

// "os error 32 (Broken pipe)" for an OS error; other categories are named by their own name.
[[nodiscard]] std::string io_error_debug(const std::error_code& error);

}  // namespace torvel
