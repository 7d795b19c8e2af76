// The result of every write of this project: nothing, or the error the system reported.
#pragma once

#include <expected>
#include <system_error>

namespace torvel {

using IoResult = std::expected<void, std::error_code>;

}  // namespace torvel
