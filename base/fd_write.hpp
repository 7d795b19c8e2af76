// Writing bytes to a file descriptor in full.
#pragma once

#include <string_view>

namespace torvel {

// Writes every byte, retrying interrupted and partial writes; false on the first real error.
bool write_all(int fd, std::string_view bytes);

}  // namespace torvel
