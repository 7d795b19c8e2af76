// The name of an error code in every message of this project: "os error 32" for an error the
// operating system reported, "<category> error N" for any other category. What follows the name
// (the system's wording, quoted or in parentheses) is the caller's format.
#pragma once

#include <string>
#include <system_error>

namespace torvel {

void append_error_name(std::string& out, const std::error_code& code);

}  // namespace torvel
