// Writing bytes to a file descriptor in full.
#pragma once

#include <string_view>

#include "base/io_result.hpp"

namespace torvel {

// Writes every byte, retrying interrupted and partial writes. The first real error ends it, as
// an error of the system category.
[[nodiscard]] IoResult write_all(int fd, std::string_view bytes);

}  // namespace torvel
