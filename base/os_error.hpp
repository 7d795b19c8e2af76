// The name of an error code in every message of this project: "os error 32" for an errno value,
// whether the system or the generic category carries it (thread creation reports its errors in
// the generic one), "<category> error N" for any other category. What follows the name
// (the system's wording, quoted or in parentheses) is the caller's format.
#pragma once

#include <string>
#include <system_error>

namespace torvel {

void append_error_name(std::string& out, const std::error_code& code);

}  // namespace torvel
