// Readable C++ names for type names and backtrace symbols.
#pragma once

#include <string>

namespace torvel {

// The demangled form of `mangled`, or `mangled` itself when it is not a mangled name.
[[nodiscard]] std::string demangle(const char* mangled);

}  // namespace torvel
